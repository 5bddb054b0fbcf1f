#pragma once
// Who the plug-in is, as hosts, saved projects and the user see it: defined once, in the top
// CMakeLists.txt, and handed to the code by the murmex_identity target. MURMEX_PLUGIN_ID stays a
// macro for the identifiers made from it by joining literals (the preset provider's id).

#if !defined(MURMEX_PRODUCT_NAME) || !defined(MURMEX_VENDOR) || !defined(MURMEX_VERSION) || !defined(MURMEX_PLUGIN_ID)
#error "link the target with murmex_identity: the identity comes from the top CMakeLists.txt"
#endif

namespace murmex::identity {

inline constexpr const char* kProductName = MURMEX_PRODUCT_NAME;
inline constexpr const char* kVendor = MURMEX_VENDOR;
inline constexpr const char* kVersion = MURMEX_VERSION; // the project's version, "major.minor.patch"
inline constexpr const char* kPluginId = MURMEX_PLUGIN_ID;

} // namespace murmex::identity
