#pragma once
// Who the plug-in is, as hosts, saved projects and the user see it: defined once, in the top
// CMakeLists.txt, and handed to the code by the murmex_identity target. The macros themselves stay
// usable for the identifiers made from them by joining literals (the preset provider's id, the LV2
// UI's and state's URIs).

#if !defined(MURMEX_PRODUCT_NAME) || !defined(MURMEX_VENDOR) || !defined(MURMEX_VENDOR_WEBSITE) \
    || !defined(MURMEX_VERSION) || !defined(MURMEX_PLUGIN_ID) || !defined(MURMEX_LV2_URI)
#error "link the target with murmex_identity: the identity comes from the top CMakeLists.txt"
#endif

namespace murmex::identity {

inline constexpr const char* kProductName = MURMEX_PRODUCT_NAME;
inline constexpr const char* kVendor = MURMEX_VENDOR;
inline constexpr const char* kVendorWebsite = MURMEX_VENDOR_WEBSITE;
inline constexpr const char* kVersion = MURMEX_VERSION; // the project's version, "major.minor.patch"
inline constexpr int kVersionMinor = MURMEX_VERSION_MINOR;
inline constexpr int kVersionPatch = MURMEX_VERSION_PATCH;
inline constexpr const char* kPluginId = MURMEX_PLUGIN_ID; // the CLAP id, and the VST3 bundle's
inline constexpr const char* kLv2Uri = MURMEX_LV2_URI;

} // namespace murmex::identity
