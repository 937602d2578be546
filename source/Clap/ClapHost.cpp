/*
 * Asks the host for each extension by id and keeps the answers, null where it has none, so users
 * of an extension must test its pointer first.
 */
#include "ClapHost.h"

namespace
{
// The host's answer is untyped, so Extension must match the id; the compiler cannot check the
// pair.
template <typename Extension>
const Extension* hostExtension (const clap_host_t* host, const char* id)
{
    return static_cast<const Extension*> (host->get_extension (host, id));
}
} // namespace

void ClapHost::lookUpExtensions()
{
    params = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS);
    latency = hostExtension<clap_host_latency_t> (host, CLAP_EXT_LATENCY);
    state = hostExtension<clap_host_state_t> (host, CLAP_EXT_STATE);
    gui = hostExtension<clap_host_gui_t> (host, CLAP_EXT_GUI);
    timers = hostExtension<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);
    fds = hostExtension<clap_host_posix_fd_support_t> (host, CLAP_EXT_POSIX_FD_SUPPORT);
    threads = hostExtension<clap_host_thread_check_t> (host, CLAP_EXT_THREAD_CHECK);
}
