#include "platform/linux/sound_library/pulse_output.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform {
namespace {

// What the server holds ahead of the listener while a tone starts and the
// piece a click writes at once: short, so that the tone is heard as soon as
// that piece lands and a new tone replaces an old one without delay. The rest
// of the tone is written right after it, beyond this length: the server keeps
// it queued, and the short length still sets how the server schedules us
// (PipeWire sizes its cycle from it).
constexpr std::chrono::milliseconds kTargetLength{20};
constexpr std::chrono::milliseconds kRequestSize{5};
// Silence written after a tone's last sample, so that its tail has been heard
// before the stream is corked.
constexpr std::chrono::milliseconds kTrailingSilence{60};
// How long the stream stays uncorked, and empty, after a tone: a player
// compares strings click after click, and on some servers (PipeWire) waking a
// corked stream costs a cycle of the server's graph. Once this has passed the
// stream is corked, and neither we nor the server run anything for it.
constexpr std::chrono::milliseconds kStayAwake{1500};

pa_usec_t Usec(std::chrono::milliseconds ms) { return static_cast<pa_usec_t>(ms.count()) * PA_USEC_PER_MSEC; }

std::uint32_t Bytes(const pa_sample_spec& spec, std::chrono::milliseconds ms) {
    return static_cast<std::uint32_t>(pa_usec_to_bytes(Usec(ms), &spec));
}

bool SameSpec(const pa_sample_spec& a, const pa_sample_spec& b) {
    return a.format == b.format && a.rate == b.rate && a.channels == b.channels;
}

}  // namespace

PulseOutput::PulseOutput(pa_mainloop_api* api) : api_(api) {
    patience_ = api_->time_new(api_, nullptr, &PulseOutput::OutOfPatience, this);
    rest_ = api_->time_new(api_, nullptr, &PulseOutput::Rested, this);
}

PulseOutput::~PulseOutput() {
    Disconnect();
    api_->time_free(patience_);
    api_->time_free(rest_);
}

void PulseOutput::Silence() {
    waiting_.reset();
    refused_.reset();
    tone_ = ToneCursor{};
    // Also a stream that ran dry: PipeWire's reading goes on past its end,
    // and a tone written to it unflushed would start a cycle late.
    if (!streamReady_ || (corked_ && !flushOwed_)) return;
    // A server still busy with earlier requests gets no more of them: the
    // flush waits for its answers, and so does the newest tone, which takes
    // the place of any that waited before it. Clicks faster than the server
    // then cost it one flush per answer, not one each.
    flushOwed_ = true;
    if (!Behind()) FlushOwed();
}

void PulseOutput::Rest() {
    StopResting();
    if (streamReady_ && !corked_) Cork(true);
}

void PulseOutput::Play(std::shared_ptr<const Pcm> pcm, std::function<bool()> overtaken) {
    waiting_ = Waiting{std::move(pcm), std::move(overtaken)};
    StartWaiting();
}

std::shared_ptr<const Pcm> PulseOutput::TakeRefused() {
    auto refused = std::exchange(refused_, std::nullopt);
    if (!refused || refused->overtaken()) return nullptr;
    return std::move(refused->pcm);
}

void PulseOutput::Settle() {
    if (dropStream_) CloseStream();
    if (dropConnection_) Disconnect();
    // Answered, or cancelled with the stream they were for.
    std::erase_if(requests_, [](const Request& r) {
        if (pa_operation_get_state(r.operation) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(r.operation);
        return true;
    });
    if (flushOwed_ && !Behind()) {
        FlushOwed();
        StartWaiting();
    }
    Rearm();
}

// Takes the waiting tone as far as the connection allows: connects, opens a
// stream of its format, or starts it. The server's callbacks call this again
// as each step completes.
void PulseOutput::StartWaiting() {
    if (!waiting_) return;
    if (waiting_->overtaken()) {
        waiting_.reset();
        return;
    }
    if (context_ == nullptr && !Connect()) return;
    if (!contextReady_) return;

    const Pcm& pcm = *waiting_->pcm;
    pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(pcm.sampleRate),
                        static_cast<std::uint8_t>(pcm.channels)};
    if (pcm.sampleRate <= 0 || pcm.channels <= 0 || static_cast<unsigned>(pcm.channels) > PA_CHANNELS_MAX ||
        !pa_sample_spec_valid(&spec)) {
        // Nothing can play it here; the stream stays as it is.
        waiting_.reset();
        Rest();
        return;
    }
    // No resampling of our own: the server converts, and a new format gets a stream of its own.
    if (stream_ != nullptr && !SameSpec(spec, streamSpec_)) CloseStream();
    if (stream_ == nullptr && !OpenStream(spec)) return;
    if (!streamReady_ || flushOwed_) return;
    Start(*std::exchange(waiting_, std::nullopt));
}

bool PulseOutput::Connect() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Fretloom Guitar Tuner");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.fretloom.Tuner");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "fretloom-tuner");
    context_ = pa_context_new_with_proplist(api_, "Fretloom Guitar Tuner", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) {
        waiting_.reset();
        return false;
    }
    contextReady_ = false;
    pa_context_set_state_callback(context_, &PulseOutput::ContextChanged, this);
    // NOAUTOSPAWN: starting a server would fork this program. NOFAIL is never
    // asked for: waiting for a server to appear means watching the session
    // bus, and this program has no business there.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The state callback may have taken the tone aside already.
        if (waiting_) refused_ = std::exchange(waiting_, std::nullopt);
        Disconnect();
        return false;
    }
    settingUpSince_ = pa_rtclock_now();
    Rearm();
    return true;
}

bool PulseOutput::OpenStream(const pa_sample_spec& spec) {
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(context_, "Reference tone", &spec, &map, properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) {
        waiting_.reset();
        return false;
    }
    streamSpec_ = spec;
    streamReady_ = false;
    corked_ = true;
    pa_stream_set_state_callback(stream_, &PulseOutput::StreamChanged, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::Writable, this);
    pa_stream_set_underflow_callback(stream_, &PulseOutput::Underflow, this);

    pa_buffer_attr attributes{};
    // As much as the server will queue: a whole tone, once it has started.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = Bytes(spec, kTargetLength);
    attributes.minreq = Bytes(spec, kRequestSize);
    // Playing starts with the first piece a click writes.
    attributes.prebuf = Bytes(spec, kRequestSize);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // Corked from the start, and no timing updates asked for: between tones
    // the server has nothing to tell us.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        CloseStream();
        waiting_.reset();
        return false;
    }
    settingUpSince_ = pa_rtclock_now();
    Rearm();
    return true;
}

void PulseOutput::Start(Waiting tone) {
    tone_ = ToneCursor(std::move(tone.pcm), Bytes(streamSpec_, kTrailingSilence));
    StopResting();
    // The stream is empty (Silence() has flushed it, or it is new). The first
    // piece is written before the stream is uncorked, so that it plays as
    // soon as it lands; the rest follows it into the server's queue at once,
    // so that none of it waits on this thread being scheduled in time. A
    // tone already overtaken by a newer click gets no more than its first
    // piece: a burst of clicks would otherwise put a whole tone for each into
    // the memory libpulse shares with the server, until the server let go.
    WriteMore(Bytes(streamSpec_, kTargetLength));
    if (corked_) Cork(false);
    if (!tone.overtaken()) WriteMore(QueueRoom());
}

// What the server queues beyond its target length: the rest of any tone but
// a very long one. It holds no more than the target length when it asks for
// more, and when a tone starts.
std::size_t PulseOutput::QueueRoom() const {
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
    if (attributes == nullptr || attributes->maxlength <= 2 * attributes->tlength) return 0;
    return attributes->maxlength - 2 * attributes->tlength;
}

// The server asks for more only for a tone longer than its queue.
void PulseOutput::Writable(pa_stream* stream, std::size_t bytes, void* self) {
    auto& s = *static_cast<PulseOutput*>(self);
    if (stream == s.stream_) s.WriteMore(std::max(bytes, s.QueueRoom()));
}

void PulseOutput::WriteMore(std::size_t wanted) {
    while (wanted > 0) {
        const auto piece = tone_.Next(wanted);
        if (piece.empty()) return;
        // Copied by libpulse: the tone may be dropped before the server is done with it.
        if (pa_stream_write(stream_, piece.data(), piece.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            dropConnection_ = true;
            return;
        }
        tone_.Advance(piece.size());
        wanted -= piece.size();
    }
}

void PulseOutput::FlushOwed() {
    flushOwed_ = false;
    Track(pa_stream_flush(stream_, nullptr, nullptr));
}

bool PulseOutput::Behind() const {
    return std::any_of(requests_.begin(), requests_.end(),
                       [](const Request& r) { return pa_operation_get_state(r.operation) == PA_OPERATION_RUNNING; });
}

void PulseOutput::Cork(bool cork) {
    Track(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
    corked_ = cork;
}

void PulseOutput::Track(pa_operation* operation) {
    if (operation == nullptr) {
        dropConnection_ = true;
        return;
    }
    requests_.push_back({operation, pa_rtclock_now()});
    Rearm();
}

// The patience timer runs from the oldest thing the server owes us, and only
// while it owes anything: no timer runs while idle.
void PulseOutput::Rearm() {
    std::optional<pa_usec_t> oldest = settingUpSince_;
    for (const Request& r : requests_) {
        if (pa_operation_get_state(r.operation) == PA_OPERATION_RUNNING) oldest = std::min(oldest.value_or(r.sent), r.sent);
    }
    if (context_ == nullptr || !oldest) {
        api_->time_restart(patience_, nullptr);
        return;
    }
    pa_context_rttime_restart(context_, patience_, *oldest + Usec(kServerPatience));
}

void PulseOutput::OutOfPatience(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& s = *static_cast<PulseOutput*>(self);
    // Frozen or far too busy: this connection is given up, and with it the
    // tone, which would otherwise start whenever the server woke.
    s.dropConnection_ = true;
    s.waiting_.reset();
    s.api_->time_restart(s.patience_, nullptr);
}

void PulseOutput::RestLater() {
    if (!corked_) pa_context_rttime_restart(context_, rest_, pa_rtclock_now() + Usec(kStayAwake));
}

void PulseOutput::StopResting() { api_->time_restart(rest_, nullptr); }

void PulseOutput::Rested(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& s = *static_cast<PulseOutput*>(self);
    if (!s.tone_.Active()) s.Rest();
}

void PulseOutput::ContextChanged(pa_context* context, void* self) {
    auto& s = *static_cast<PulseOutput*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        s.contextReady_ = true;
        s.settingUpSince_.reset();
        s.StartWaiting();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // A server that was never reached may not be there at all: the tone
        // goes another way. One that went away takes its tone with it; the
        // next tone connects afresh.
        if (!s.contextReady_ && s.waiting_) s.refused_ = std::exchange(s.waiting_, std::nullopt);
        s.dropConnection_ = true;
        break;
    default:
        break;
    }
}

void PulseOutput::StreamChanged(pa_stream* stream, void* self) {
    auto& s = *static_cast<PulseOutput*>(self);
    if (stream != s.stream_) return;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        s.streamReady_ = true;
        s.settingUpSince_.reset();
        s.StartWaiting();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        s.dropStream_ = true;
        s.waiting_.reset();
        break;
    default:
        break;
    }
}

void PulseOutput::Underflow(pa_stream* stream, void* self) {
    auto& s = *static_cast<PulseOutput*>(self);
    // Ran dry with all of the tone and its silence written: the tone is over,
    // and the stream is corked soon, unless another tone comes first. A stall
    // in the middle of a tone just goes on.
    if (stream != s.stream_ || !s.tone_.Active() || !s.tone_.AllWritten()) return;
    s.tone_ = ToneCursor{};
    s.RestLater();
}

void PulseOutput::CloseStream() {
    dropStream_ = false;
    if (stream_ == nullptr) return;
    if (!streamReady_) settingUpSince_.reset();
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    if (streamReady_) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    streamReady_ = false;
    corked_ = true;
    flushOwed_ = false;
    tone_ = ToneCursor{};
    StopResting();
}

void PulseOutput::Disconnect() {
    dropConnection_ = false;
    CloseStream();
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    contextReady_ = false;
    // What the old connection owed will never come.
    for (const Request& r : requests_) pa_operation_unref(r.operation);
    requests_.clear();
    settingUpSince_.reset();
    Rearm();
}

}  // namespace platform
