/*
 * Declares the C types, constants and function-pointer tables over which a CLAP host and the
 * plug-in meet. The two are compiled apart, so the order, width and type of each member is the
 * contract: moving a slot would make the caller jump to the wrong function. Tables named
 * clap_plugin_ are filled by the plug-in and called by the host, those named clap_host_ the
 * reverse. For presets the host starts at the factory, creates a provider with its indexer, and
 * gets the presets' details through a metadata receiver.
 */
#pragma once

// CLAP extensions and a factory that the CLAP 1.1 headers Debian ships do not carry, declared
// from the published CLAP ABI: the host's render mode and the host's file-descriptor watching
// that drives the editor's event loop on Linux (stable since CLAP 1.0), the audio ports'
// configurations (stable since 1.0), and presets: their discovery factory and their loading
// (stable since 1.2, with the draft identifiers that hosts of 1.1 ask for).

#include <clap/plugin.h>
#include <clap/string-sizes.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // Being static, the string has a separate copy in each source file that includes this header,
    // so ids must be compared by their characters and not by address.
    static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

    enum
    {
        CLAP_RENDER_REALTIME = 0,
        CLAP_RENDER_OFFLINE = 1,
    };
    // The signatures use a fixed 32-bit integer, since the width of a C enum is the compiler's
    // choice and could differ between host and plug-in.
    typedef int32_t clap_plugin_render_mode;

    typedef struct clap_plugin_render
    {
        // [main-thread]
        bool (CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);
        // [main-thread]
        bool (CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
    } clap_plugin_render_t;

    static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

    // Each constant is one bit, so a set is formed with |: reading and errors together are 1 | 4 =
    // 5.
    enum
    {
        CLAP_POSIX_FD_READ = 1 << 0,
        CLAP_POSIX_FD_WRITE = 1 << 1,
        CLAP_POSIX_FD_ERROR = 1 << 2,
    };
    typedef uint32_t clap_posix_fd_flags_t;

    typedef struct clap_plugin_posix_fd_support
    {
        // [main-thread]
        void (CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
    } clap_plugin_posix_fd_support_t;

    // The plug-in calls these, with the host as the first argument. ClapHost keeps the table's
    // address in fds, which is null when the host does not offer it.
    typedef struct clap_host_posix_fd_support
    {
        // [main-thread]
        bool (CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        // [main-thread]
        bool (CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        // [main-thread]
        bool (CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
    } clap_host_posix_fd_support_t;

    static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

    // The plug-in fills this struct for the host. The name is stored inside it and has to fit
    // CLAP_NAME_SIZE bytes with its terminator; the port types are only pointers, so their strings
    // must live on after the call.
    typedef struct clap_audio_ports_config
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];
        uint32_t input_port_count;
        uint32_t output_port_count;
        bool has_main_input;
        uint32_t main_input_channel_count;
        const char* main_input_port_type;
        bool has_main_output;
        uint32_t main_output_channel_count;
        const char* main_output_port_type;
    } clap_audio_ports_config_t;

    // get takes an index below count, but select takes the id found in the struct that get filled.
    typedef struct clap_plugin_audio_ports_config
    {
        // [main-thread]
        uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);
        // [main-thread]
        bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
        // [main-thread,plugin-deactivated]
        bool (CLAP_ABI* select) (const clap_plugin_t* plugin, clap_id config_id);
    } clap_plugin_audio_ports_config_t;

    static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
    static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

    // When location_kind is the plug-in itself the location is null, and only load_key is left to
    // pick the preset.
    typedef struct clap_plugin_preset_load
    {
        // [main-thread]
        bool (CLAP_ABI* from_location) (const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                                        const char* load_key);
    } clap_plugin_preset_load_t;

    // Both calls repeat the location_kind, location and load_key that from_location takes, and so
    // say which preset they are about.
    typedef struct clap_host_preset_load
    {
        // [main-thread]
        void (CLAP_ABI* on_error) (const clap_host_t* host, uint32_t location_kind, const char* location,
                                   const char* load_key, int32_t os_error, const char* msg);
        // [main-thread]
        void (CLAP_ABI* loaded) (const clap_host_t* host, uint32_t location_kind, const char* location,
                                 const char* load_key);
    } clap_host_preset_load_t;

    static CLAP_CONSTEXPR const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
    static CLAP_CONSTEXPR const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[]
        = "clap.preset-discovery-factory/draft-2";

    // A file is 0, so a zeroed location struct reads as a file; a location inside the plug-in has
    // to set its kind explicitly.
    enum
    {
        CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
    };
    enum
    {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
        CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    };
    typedef uint64_t clap_timestamp;

    typedef struct clap_universal_plugin_id
    {
        const char* abi;
        const char* id;
    } clap_universal_plugin_id_t;

    // Supplied by the host and called by the provider during get_metadata. None of the detail
    // calls names a preset, so they apply to the one begun last: the order is begin_preset, its
    // details, then the next begin_preset.
    typedef struct clap_preset_discovery_metadata_receiver
    {
        void* receiver_data;
        void (CLAP_ABI* on_error) (const struct clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                                   const char* error_message);
        bool (CLAP_ABI* begin_preset) (const struct clap_preset_discovery_metadata_receiver* receiver, const char* name,
                                       const char* load_key);
        void (CLAP_ABI* add_plugin_id) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                        const clap_universal_plugin_id_t* plugin_id);
        void (CLAP_ABI* set_soundpack_id) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                           const char* soundpack_id);
        void (CLAP_ABI* set_flags) (const struct clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
        void (CLAP_ABI* add_creator) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                      const char* creator);
        void (CLAP_ABI* set_description) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                          const char* description);
        void (CLAP_ABI* set_timestamps) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                         clap_timestamp creation_time, clap_timestamp modification_time);
        void (CLAP_ABI* add_feature) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                      const char* feature);
        void (CLAP_ABI* add_extra_info) (const struct clap_preset_discovery_metadata_receiver* receiver,
                                         const char* key, const char* value);
    } clap_preset_discovery_metadata_receiver_t;

    typedef struct clap_preset_discovery_filetype
    {
        const char* name;
        const char* description;
        const char* file_extension;
    } clap_preset_discovery_filetype_t;

    typedef struct clap_preset_discovery_location
    {
        uint32_t flags;
        const char* name;
        uint32_t kind;
        const char* location; // null for presets inside the plug-in
    } clap_preset_discovery_location_t;

    // The name alone is enough, because declare_soundpack takes only a pointer. That slot has to
    // stay so that get_extension after it keeps its place.
    typedef struct clap_preset_discovery_soundpack clap_preset_discovery_soundpack_t; // not used here

    // The id is the key: the host reads it through get_descriptor and hands it back to the
    // factory's create as provider_id.
    typedef struct clap_preset_discovery_provider_descriptor
    {
        clap_version_t clap_version;
        const char* id;
        const char* name;
        const char* vendor;
    } clap_preset_discovery_provider_descriptor_t;

    // Made by the factory's create, then used by the host in the order init, get_metadata,
    // destroy. provider_data is the plug-in's own pointer, its way back from a C call to its
    // object.
    typedef struct clap_preset_discovery_provider
    {
        const clap_preset_discovery_provider_descriptor_t* desc;
        void* provider_data;
        bool (CLAP_ABI* init) (const struct clap_preset_discovery_provider* provider);
        void (CLAP_ABI* destroy) (const struct clap_preset_discovery_provider* provider);
        bool (CLAP_ABI* get_metadata) (const struct clap_preset_discovery_provider* provider, uint32_t location_kind,
                                       const char* location,
                                       const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
        const void*(CLAP_ABI* get_extension) (const struct clap_preset_discovery_provider* provider,
                                              const char* extension_id);
    } clap_preset_discovery_provider_t;

    // The host's counterpart of a provider, which declares its file types and locations here
    // during init. indexer_data belongs to the host.
    typedef struct clap_preset_discovery_indexer
    {
        clap_version_t clap_version;
        const char* name;
        const char* vendor;
        const char* url;
        const char* version;
        void* indexer_data;
        bool (CLAP_ABI* declare_filetype) (const struct clap_preset_discovery_indexer* indexer,
                                           const clap_preset_discovery_filetype_t* filetype);
        bool (CLAP_ABI* declare_location) (const struct clap_preset_discovery_indexer* indexer,
                                           const clap_preset_discovery_location_t* location);
        bool (CLAP_ABI* declare_soundpack) (const struct clap_preset_discovery_indexer* indexer,
                                            const clap_preset_discovery_soundpack_t* soundpack);
        const void*(CLAP_ABI* get_extension) (const struct clap_preset_discovery_indexer* indexer,
                                              const char* extension_id);
    } clap_preset_discovery_indexer_t;

    // The host reads each descriptor by an index below count, then creates a provider by id. The
    // provider's init is not given the indexer again, so create has to keep it.
    typedef struct clap_preset_discovery_factory
    {
        uint32_t (CLAP_ABI* count) (const struct clap_preset_discovery_factory* factory);
        const clap_preset_discovery_provider_descriptor_t*(CLAP_ABI* get_descriptor) (
            const struct clap_preset_discovery_factory* factory, uint32_t index);
        const clap_preset_discovery_provider_t*(CLAP_ABI* create) (const struct clap_preset_discovery_factory* factory,
                                                                   const clap_preset_discovery_indexer_t* indexer,
                                                                   const char* provider_id);
    } clap_preset_discovery_factory_t;

#ifdef __cplusplus
}
#endif
