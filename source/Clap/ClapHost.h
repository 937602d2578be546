#pragma once

#include "ClapExtensionsAbi.h"

#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

// The host's side of one instance: the host and the extensions it offers, looked up once at
// init (any of them may be missing). The plug-in's parts take this, not the plug-in.
struct ClapHost
{
    const clap_host_t* host = nullptr;
    const clap_host_params_t* params = nullptr;
    const clap_host_latency_t* latency = nullptr;
    const clap_host_state_t* state = nullptr;
    const clap_host_gui_t* gui = nullptr;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
    const clap_host_thread_check_t* threads = nullptr;

    // Looks the extensions up; to be called from the plug-in's init, as CLAP asks.
    void lookUpExtensions();

    bool onMainThread() const noexcept { return threads == nullptr || threads->is_main_thread (host); }
    bool onAudioThread() const noexcept { return threads == nullptr || threads->is_audio_thread (host); }
};
