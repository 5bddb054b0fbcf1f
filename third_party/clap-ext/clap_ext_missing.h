/*
 * Supplies the function tables, enums and id strings that a host and a plug-in, built separately,
 * use to find and call each other. One side asks the other for an id string and casts the returned
 * pointer to the matching struct, so the order and types of struct members are a binary contract
 * and must not be changed. Tables called clap_plugin_* are filled in by the plug-in and those
 * called clap_host_* by the host. Preset discovery takes another path: a factory creates a
 * provider, the provider declares its locations to an indexer, and it later describes presets
 * through a metadata receiver.
 */
#pragma once
// Declarations of the CLAP 1.1.1 extensions that Debian's copy of the headers (dpf-source) lacks.
// Only what this project calls or names: log, render, tail in full, a few small extensions the
// plug-in base can serve, and bare ids plus opaque types for the host extensions it only stores.
// Also the optional CLAP 1.2 interfaces the plug-in offers (preset discovery, preset load, remote
// controls, state context), which a 1.1.1 host never asks for.
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/host.h>
#include <clap/stream.h>
#include <clap/string-sizes.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- log ------------------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

// Severity rises from 0 to 4, but the last two values name the side at fault instead of a higher
// level. A filter such as severity >= CLAP_LOG_ERROR therefore lets 5 and 6 through as well.
enum {
   CLAP_LOG_DEBUG = 0,
   CLAP_LOG_INFO = 1,
   CLAP_LOG_WARNING = 2,
   CLAP_LOG_ERROR = 3,
   CLAP_LOG_FATAL = 4,
   CLAP_LOG_HOST_MISBEHAVING = 5,
   CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
// The value travels as a fixed 32-bit integer because C leaves the size of an enum to the
// compiler, and the two sides may be built by different ones.
typedef int32_t clap_log_severity;

// The host is passed back as the first argument of its own functions, since a plain C table
// carries no object pointer; the same pattern holds for the other host and plug-in tables.
typedef struct clap_host_log {
   // [thread-safe]
   void(CLAP_ABI *log)(const clap_host_t *host, clap_log_severity severity, const char *msg);
} clap_host_log_t;

// ---- render -----------------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

// Realtime is zero, so a zero-initialised mode field starts out as realtime.
enum {
   CLAP_RENDER_REALTIME = 0,
   CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

// A true answer to the first query tells the host that offline rendering is not possible. set_mode
// returns false when the plug-in does not take the mode, so the host must not assume the switch
// happened.
typedef struct clap_plugin_render {
   // [main-thread]
   bool(CLAP_ABI *has_hard_realtime_requirement)(const clap_plugin_t *plugin);
   // [main-thread]
   bool(CLAP_ABI *set_mode)(const clap_plugin_t *plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

// ---- tail ---------------------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

// The tail is counted in samples, not seconds: two seconds at 48000 Hz are reported as 96000. It
// may be read on the audio thread, so an implementation should neither lock nor allocate.
typedef struct clap_plugin_tail {
   // [main-thread,audio-thread]
   uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

// The call carries no length. The host learns the new one by calling the plug-in's get, so the
// plug-in must update its value before it signals the change.
typedef struct clap_host_tail {
   // [audio-thread]
   void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_tail_t;

// ---- thread pool --------------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_THREAD_POOL[] = "clap.thread-pool";

// exec runs once for each task index, possibly on several threads at once and in no fixed order.
// Tasks may therefore share only data that none of them writes without synchronisation.
typedef struct clap_plugin_thread_pool {
   // [thread-pool]
   void(CLAP_ABI *exec)(const clap_plugin_t *plugin, uint32_t task_index);
} clap_plugin_thread_pool_t;

// With num_tasks 4 the plug-in's exec receives the indices 0 to 3, and the call returns once they
// are done. On false the plug-in has to do the work itself within the same process call.
typedef struct clap_host_thread_pool {
   // [audio-thread]
   bool(CLAP_ABI *request_exec)(const clap_host_t *host, uint32_t num_tasks);
} clap_host_thread_pool_t;

// ---- POSIX fd support ---------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// Each value is its own bit, so they combine: read and error together are 1 | 4 = 5.
enum {
   CLAP_POSIX_FD_READ = 1 << 0,
   CLAP_POSIX_FD_WRITE = 1 << 1,
   CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

// The host watches the descriptor and calls on_fd when it is ready. Several flags may arrive in
// one call, so test them with & and not with ==.
typedef struct clap_plugin_posix_fd_support {
   // [main-thread]
   void(CLAP_ABI *on_fd)(const clap_plugin_t *plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// ---- note name ----------------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_NOTE_NAME[] = "clap.note-name";

// The three numbers are signed because -1 stands for every port, key or channel. The name is
// stored inline, so a filled entry holds no pointer into the plug-in.
typedef struct clap_note_name {
   char    name[CLAP_NAME_SIZE];
   int16_t port;
   int16_t key;
   int16_t channel;
} clap_note_name_t;

// The host asks for count first and then calls get for indices below it. The caller provides the
// entry that get fills, and its content counts only when get returns true.
typedef struct clap_plugin_note_name {
   // [main-thread]
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
   // [main-thread]
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, clap_note_name_t *note_name);
} clap_plugin_note_name_t;

// ---- voice info ---------------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

// voice_count is the polyphony in use by the current patch and cannot exceed voice_capacity. The
// two 32-bit counts fill the first eight bytes, which puts the 64-bit flags at offset 8 without
// padding.
typedef struct clap_voice_info {
   uint32_t voice_count;
   uint32_t voice_capacity;
   uint64_t flags;
} clap_voice_info_t;

typedef struct clap_plugin_voice_info {
   // [main-thread && active]
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, clap_voice_info_t *info);
} clap_plugin_voice_info_t;

// ---- track info (draft) -------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO[] = "clap.track-info.draft/0";

// This is only a signal without data; the plug-in has to ask the host for the new track details.
typedef struct clap_plugin_track_info {
   // [main-thread]
   void(CLAP_ABI *changed)(const clap_plugin_t *plugin);
} clap_plugin_track_info_t;

// ---- quick controls (draft) ---------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_QUICK_CONTROLS[] = "clap.quick-controls.draft/0";
// The count is part of the struct layout below, because it sets the length of param_ids; another
// value would break every host that uses the layout.
enum { CLAP_QUICK_CONTROLS_COUNT = 8 };

typedef struct clap_quick_controls_page {
   clap_id id;
   char    name[CLAP_NAME_SIZE];
   clap_id param_ids[CLAP_QUICK_CONTROLS_COUNT];
} clap_quick_controls_page_t;

// get takes a position from 0 to count - 1, while select and get_selected use the id stored in the
// page. Mixing the two works only by chance, when ids happen to equal positions.
typedef struct clap_plugin_quick_controls {
   // [main-thread]
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
   // [main-thread]
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t page_index, clap_quick_controls_page_t *page);
   // [main-thread]
   void(CLAP_ABI *select)(const clap_plugin_t *plugin, clap_id page_id);
   // [main-thread]
   clap_id(CLAP_ABI *get_selected)(const clap_plugin_t *plugin);
} clap_plugin_quick_controls_t;

// ---- CLAP 1.2: preset load ----------------------------------------------------------------------
// Both ids name the same interface; older 1.2 hosts ask without the version suffix.
static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// Ids are compared as whole strings, so the plug-in has to answer each spelling it supports with
// the same table.
static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";
static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD_UNVERSIONED[] = "clap.preset-load";

// location_kind says how to read location: a file path for kind 0, null for kind 1. load_key picks
// one preset when the place holds several.
typedef struct clap_plugin_preset_load {
   // [main-thread]
   bool(CLAP_ABI *from_location)(const clap_plugin_t *plugin,
                                 uint32_t             location_kind,
                                 const char          *location,
                                 const char          *load_key);
} clap_plugin_preset_load_t;

// Both calls repeat the kind, location and key given to from_location, so the host can tell which
// preset is meant. os_error is the system's error code, or 0 when the failure did not come from
// the system.
typedef struct clap_host_preset_load {
   // [main-thread]
   void(CLAP_ABI *on_error)(const clap_host_t *host,
                            uint32_t           location_kind,
                            const char        *location,
                            const char        *load_key,
                            int32_t            os_error,
                            const char        *msg);
   // [main-thread]
   void(CLAP_ABI *loaded)(const clap_host_t *host,
                          uint32_t           location_kind,
                          const char        *location,
                          const char        *load_key);
} clap_host_preset_load_t;

// ---- CLAP 1.2: remote controls ------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
static CLAP_CONSTEXPR const char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };

// A page always has eight slots. A page with five parameters fills slots 0 to 4 and sets 5 to 7 to
// CLAP_INVALID_ID; zero cannot mark an empty slot because it is a valid parameter id.
typedef struct clap_remote_controls_page {
   char    section_name[CLAP_NAME_SIZE];
   clap_id page_id;
   char    page_name[CLAP_NAME_SIZE];
   clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
   bool    is_for_preset;
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
   // [main-thread]
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
   // [main-thread]
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t page_index, clap_remote_controls_page_t *page);
} clap_plugin_remote_controls_t;

// After changed the host reads the pages again through count and get. suggest_page takes the
// page_id from the page, not its index.
typedef struct clap_host_remote_controls {
   // [main-thread]
   void(CLAP_ABI *changed)(const clap_host_t *host);
   // [main-thread]
   void(CLAP_ABI *suggest_page)(const clap_host_t *host, clap_id page_id);
} clap_host_remote_controls_t;

// ---- CLAP 1.2: state context --------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_STATE_CONTEXT[] = "clap.state-context/2";

// The values start at 1, so a zero context_type matches none of them.
enum clap_plugin_state_context_type {
   CLAP_STATE_CONTEXT_FOR_PRESET = 1,
   CLAP_STATE_CONTEXT_FOR_DUPLICATE = 2,
   CLAP_STATE_CONTEXT_FOR_PROJECT = 3,
};

// These do the work of the plain state extension with the reason for the save or load added. A
// stream call may move fewer bytes than requested, so both directions need a loop.
typedef struct clap_plugin_state_context {
   // [main-thread]
   bool(CLAP_ABI *save)(const clap_plugin_t *plugin, const clap_ostream_t *stream, uint32_t context_type);
   // [main-thread]
   bool(CLAP_ABI *load)(const clap_plugin_t *plugin, const clap_istream_t *stream, uint32_t context_type);
} clap_plugin_state_context_t;

// ---- CLAP 1.2: preset discovery factory ---------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// The draft spelling serves hosts that ask for the factory by its earlier id.
static CLAP_CONSTEXPR const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

// Seconds since the Unix epoch. Zero is reserved for an unknown time, so 1 January 1970 itself
// cannot be expressed.
typedef uint64_t clap_timestamp_t;
static CLAP_CONSTEXPR const clap_timestamp_t CLAP_TIMESTAMP_UNKNOWN = 0;

// The abi says which naming scheme the id follows; without it, ids from different plug-in formats
// could not be told apart.
typedef struct clap_universal_plugin_id {
   const char *abi; // "clap", "vst3", ...
   const char *id;
} clap_universal_plugin_id_t;

enum clap_preset_discovery_location_kind {
   CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
   CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1, // location is null: the presets live in the plug-in
};

// These are bits, used for a whole location or for a single preset: factory content that is also a
// favourite is 1 | 8 = 9.
enum clap_preset_discovery_flags {
   CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
   CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
   CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
   CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// Not thread-safe: one thread at a time.
typedef struct clap_preset_discovery_metadata_receiver {
   // Belongs to the host, whose callbacks find their own state through it; a provider must leave
   // it alone.
   void *receiver_data;
   void(CLAP_ABI *on_error)(const struct clap_preset_discovery_metadata_receiver *receiver,
                            int32_t os_error, const char *error_message);
   // Opens a new preset, and the add_ and set_ calls that follow describe it until the next
   // begin_preset. Calling them earlier leaves them without a preset to apply to. On false the
   // provider should stop reporting.
   bool(CLAP_ABI *begin_preset)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                const char *name, const char *load_key);
   void(CLAP_ABI *add_plugin_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                 const clap_universal_plugin_id_t *plugin_id);
   void(CLAP_ABI *set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                    const char *soundpack_id);
   // A preset for which this is not called takes the flags of the location it was found in.
   void(CLAP_ABI *set_flags)(const struct clap_preset_discovery_metadata_receiver *receiver, uint32_t flags);
   void(CLAP_ABI *add_creator)(const struct clap_preset_discovery_metadata_receiver *receiver, const char *creator);
   void(CLAP_ABI *set_description)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                   const char *description);
   // Either time may be CLAP_TIMESTAMP_UNKNOWN when only the other is known.
   void(CLAP_ABI *set_timestamps)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                  clap_timestamp_t creation_time, clap_timestamp_t modification_time);
   void(CLAP_ABI *add_feature)(const struct clap_preset_discovery_metadata_receiver *receiver, const char *feature);
   void(CLAP_ABI *add_extra_info)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                  const char *key, const char *value);
} clap_preset_discovery_metadata_receiver_t;

typedef struct clap_preset_discovery_filetype {
   const char *name;
   const char *description;    // optional
   const char *file_extension; // without the dot; empty or null matches every file
} clap_preset_discovery_filetype_t;

typedef struct clap_preset_discovery_location {
   uint32_t    flags; // clap_preset_discovery_flags
   const char *name;
   uint32_t    kind;  // clap_preset_discovery_location_kind
   const char *location;
} clap_preset_discovery_location_t;

// The id is what set_soundpack_id refers to, so the two strings must be identical.
typedef struct clap_preset_discovery_soundpack {
   uint32_t         flags;
   const char      *id;
   const char      *name;
   const char      *description;
   const char      *homepage_url;
   const char      *vendor;
   const char      *image_path;
   clap_timestamp_t release_timestamp;
} clap_preset_discovery_soundpack_t;

// The id is the string to pass to the factory's create.
typedef struct clap_preset_discovery_provider_descriptor {
   clap_version_t clap_version;
   const char    *id;
   const char    *name;
   const char    *vendor; // optional
} clap_preset_discovery_provider_descriptor_t;

// Not thread-safe: one thread at a time.
typedef struct clap_preset_discovery_provider {
   const clap_preset_discovery_provider_descriptor_t *desc;
   // Belongs to the plug-in, which keeps the provider's own state here.
   void *provider_data;
   // Runs once after create and before get_metadata. This is the place to call the indexer's
   // declare functions, which create itself should not do.
   bool(CLAP_ABI *init)(const struct clap_preset_discovery_provider *provider);
   // Frees the provider, so neither it nor pointers obtained from it may be used afterwards.
   void(CLAP_ABI *destroy)(const struct clap_preset_discovery_provider *provider);
   // Reports the presets of one declared location or file through the receiver during the call.
   bool(CLAP_ABI *get_metadata)(const struct clap_preset_discovery_provider *provider, uint32_t location_kind,
                                const char *location,
                                const clap_preset_discovery_metadata_receiver_t *metadata_receiver);
   const void *(CLAP_ABI *get_extension)(const struct clap_preset_discovery_provider *provider,
                                         const char *extension_id);
} clap_preset_discovery_provider_t;

// Not thread-safe: one thread at a time.
typedef struct clap_preset_discovery_indexer {
   clap_version_t clap_version;
   const char    *name;
   const char    *vendor;  // optional
   const char    *url;     // optional
   const char    *version; // optional
   // Belongs to the host, like receiver_data.
   void *indexer_data;
   // The three declare functions are meant to be called from the provider's init; false means that
   // the host did not accept the entry.
   bool(CLAP_ABI *declare_filetype)(const struct clap_preset_discovery_indexer *indexer,
                                    const clap_preset_discovery_filetype_t *filetype);
   bool(CLAP_ABI *declare_location)(const struct clap_preset_discovery_indexer *indexer,
                                    const clap_preset_discovery_location_t *location);
   bool(CLAP_ABI *declare_soundpack)(const struct clap_preset_discovery_indexer *indexer,
                                     const clap_preset_discovery_soundpack_t *soundpack);
   const void *(CLAP_ABI *get_extension)(const struct clap_preset_discovery_indexer *indexer,
                                         const char *extension_id);
} clap_preset_discovery_indexer_t;

// Every function is [thread-safe].
typedef struct clap_preset_discovery_factory {
   uint32_t(CLAP_ABI *count)(const struct clap_preset_discovery_factory *factory);
   // Valid for an index below count.
   const clap_preset_discovery_provider_descriptor_t *(CLAP_ABI *get_descriptor)(
      const struct clap_preset_discovery_factory *factory, uint32_t index);
   // Builds the provider but does not initialise it; an unknown id gives null. The provider has to
   // remember the indexer, because init receives only the provider.
   const clap_preset_discovery_provider_t *(CLAP_ABI *create)(const struct clap_preset_discovery_factory *factory,
                                                               const clap_preset_discovery_indexer_t *indexer,
                                                               const char *provider_id);
} clap_preset_discovery_factory_t;

// ---- audio-ports config -------------------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// When has_main_input or has_main_output is false, the channel count and port type after it have
// no meaning.
typedef struct clap_audio_ports_config {
   clap_id  id;
   char     name[CLAP_NAME_SIZE];
   uint32_t input_port_count;
   uint32_t output_port_count;
   bool        has_main_input;
   uint32_t    main_input_channel_count;
   const char *main_input_port_type;
   bool        has_main_output;
   uint32_t    main_output_channel_count;
   const char *main_output_port_type;
} clap_audio_ports_config_t;

// ---- file reference (draft): named only -----------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_FILE_REFERENCE[] = "clap.file-reference.draft/0";

// Host extensions the plug-in fetches and stores but never calls: opaque here.
typedef struct clap_host_audio_ports_config clap_host_audio_ports_config_t;
// Pointers to these incomplete types can be stored and compared, but using a member does not
// compile.
typedef struct clap_host_posix_fd_support clap_host_posix_fd_support_t;
typedef struct clap_host_file_reference clap_host_file_reference_t;
typedef struct clap_host_track_info clap_host_track_info_t;
typedef struct clap_host_note_name clap_host_note_name_t;
typedef struct clap_host_quick_controls clap_host_quick_controls_t;
typedef struct clap_host_voice_info clap_host_voice_info_t;

#ifdef __cplusplus
}
#endif
