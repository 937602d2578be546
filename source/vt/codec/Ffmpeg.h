#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <juce_core/juce_core.h>

namespace vt::codec
{

// FFmpeg's libraries, opened the first time a codec is checked: a render without one never
// maps libavcodec and the hundred libraries it pulls in (12 MB of a render's 28 MB resident).
// The headers give each function's type; the functions come from the libraries at run time
// (dlopen and dlsym, which Linux and macOS both have).
struct Ffmpeg
{
// clang-format off
#define VT_FFMPEG_FUNCTION(name) decltype (&::name) name = nullptr;
#define VT_FFMPEG_FUNCTIONS(F)                                                                                   \
    F (avcodec_version) F (avcodec_find_encoder_by_name) F (avcodec_find_decoder_by_name)                        \
    F (avcodec_alloc_context3) F (avcodec_free_context) F (avcodec_open2) F (avcodec_send_frame)                 \
    F (avcodec_receive_packet) F (avcodec_send_packet) F (avcodec_receive_frame) F (av_packet_alloc)             \
    F (av_packet_free) F (av_packet_unref) F (av_new_packet) F (av_frame_alloc) F (av_frame_free)                \
    F (av_frame_unref) F (av_frame_get_buffer) F (av_frame_make_writable) F (av_channel_layout_default)          \
    F (av_channel_layout_copy) F (av_mallocz) F (av_strerror) F (av_log_set_level)
    VT_FFMPEG_FUNCTIONS (VT_FFMPEG_FUNCTION)
    // clang-format on
#undef VT_FFMPEG_FUNCTION

    // Empty once every function is there, else what is missing.
    juce::String error;
};

// Opens the libraries once, on first use, from any thread.
const Ffmpeg& ffmpeg();

} // namespace vt::codec
