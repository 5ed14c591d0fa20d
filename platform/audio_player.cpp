#include "platform/audio_player.h"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/alsa_output.h"
#include "platform/wave_file.h"

namespace platform {
namespace {

// What the server holds ahead of the listener: short, so that a new tone
// replaces the old one promptly and starts as soon as its first piece
// arrives, long enough that a busy machine keeps it fed. A click writes this
// much at once and the server asks for the rest a quarter at a time.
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
// A server that has not answered for this long is given up on.
constexpr std::chrono::milliseconds kServerPatience{1500};
constexpr auto kShutdownWait = std::chrono::seconds(1);

std::uint32_t Bytes(const pa_sample_spec& spec, std::chrono::milliseconds ms) {
    return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(ms.count()) * PA_USEC_PER_MSEC, &spec));
}

bool SameSpec(const pa_sample_spec& a, const pa_sample_spec& b) {
    return a.format == b.format && a.rate == b.rate && a.channels == b.channels;
}

}  // namespace

struct AudioPlayer::State {
    // Shared between the caller and the worker.
    std::mutex mutex;
    std::optional<std::filesystem::path> request;
    bool stopping = false;
    bool finished = false;
    std::condition_variable finishedChanged;
    // Bumped by every request; the worker acts on each new value once.
    std::atomic<std::uint64_t> generation{0};
    // Made before the worker starts and freed by it as it ends; the caller only
    // wakes it, and only once until the worker has looked: every wake-up is a
    // byte in a pipe, which a burst of clicks would fill.
    pa_mainloop* loop = pa_mainloop_new();
    bool wakePending = false;

    void Wake();

    // The worker's own from here on.
    std::uint64_t handled = 0;
    pa_context* context = nullptr;
    bool contextReady = false;
    pa_stream* stream = nullptr;
    pa_sample_spec streamSpec{};
    bool streamReady = false;
    bool corked = true;

    // The tone on the stream: its samples and how many bytes of it, trailing
    // silence included, have been written.
    struct Tone {
        std::shared_ptr<const Pcm> pcm;
        std::size_t written = 0;
        std::size_t total = 0;
    } tone;
    // A tone waiting for the connection or its stream.
    std::shared_ptr<const Pcm> waiting;
    std::uint64_t waitingGeneration = 0;
    // Set by the server's callbacks and acted on by Run(), outside them.
    bool dropConnection = false;
    bool dropStream = false;
    bool refused = false;

    // Operations the server has not answered yet, and the timer that gives up
    // on a server that does not.
    std::uint64_t sent = 0;
    std::uint64_t answered = 0;
    pa_time_event* patience = nullptr;
    // Corks the stream once it has been empty for kStayAwake.
    pa_time_event* rest = nullptr;

    void Run();
    void Handle(std::optional<std::filesystem::path> file, std::uint64_t requestGeneration);
    void Silence(bool cork);
    void Start(std::shared_ptr<const Pcm> pcm);
    bool Connect();
    bool OpenStream(const pa_sample_spec& spec);
    void StartWaiting();
    void WriteMore(std::size_t wanted);
    void Track(pa_operation* operation);
    void Expect();
    void Disconnect();
    void CloseStream();
    void PlayWaitingThroughAlsa();
    bool Overtaken(std::uint64_t toneGeneration);

    static void ContextChanged(pa_context* context, void* self);
    static void StreamChanged(pa_stream* stream, void* self);
    static void Writable(pa_stream* stream, std::size_t bytes, void* self);
    static void Underflow(pa_stream* stream, void* self);
    static void Answered(pa_stream* stream, int success, void* self);
    static void OutOfPatience(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void Rest(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    void Cork();
    void StopResting();
};

void AudioPlayer::State::Run() {
    pthread_setname_np(pthread_self(), "fretloom-sound");
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    patience = api->time_new(api, nullptr, &State::OutOfPatience, this);
    rest = api->time_new(api, nullptr, &State::Rest, this);

    for (;;) {
        std::optional<std::filesystem::path> file;
        std::uint64_t current = 0;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            wakePending = false;
            current = generation.load();
            if (current != handled) file = std::exchange(request, std::nullopt);
        }
        if (current != handled) {
            handled = current;
            Handle(std::move(file), current);
            continue;
        }
        if (dropStream) CloseStream();
        if (dropConnection) Disconnect();
        if (refused) {
            refused = false;
            PlayWaitingThroughAlsa();
            continue;
        }
        // Sleeps until the server or a request wakes us: no timer runs while idle.
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    }

    Disconnect();
    api->time_free(patience);
    api->time_free(rest);
    patience = rest = nullptr;
    // Freed under the lock: the caller wakes the loop under it.
    std::lock_guard lock(mutex);
    pa_mainloop_free(loop);
    loop = nullptr;
    finished = true;
    finishedChanged.notify_all();
}

void AudioPlayer::State::Handle(std::optional<std::filesystem::path> file, std::uint64_t requestGeneration) {
    // The old tone ends now, whatever becomes of the new request; a refusal
    // that came for it no longer sends anything to ALSA.
    waiting.reset();
    refused = false;
    Silence(!file.has_value());
    if (!file) return;
    std::shared_ptr<const Pcm> pcm;
    if (auto loaded = LoadTone(*file)) pcm = std::make_shared<const Pcm>(std::move(*loaded));
    // A newer request has already taken this one's place: drop it unplayed.
    if (requestGeneration != generation.load()) return;
    if (!pcm) {
        Silence(true);
        return;
    }
    waiting = std::move(pcm);
    waitingGeneration = requestGeneration;
    StartWaiting();
}

void AudioPlayer::State::Silence(bool cork) {
    const bool playing = tone.pcm != nullptr;
    tone = Tone{};
    if (!streamReady) return;
    if (playing) Track(pa_stream_flush(stream, &State::Answered, this));
    if (cork) Cork();
}

void AudioPlayer::State::Cork() {
    StopResting();
    if (!streamReady || corked) return;
    Track(pa_stream_cork(stream, 1, &State::Answered, this));
    corked = true;
}

void AudioPlayer::State::StopResting() {
    if (rest != nullptr) pa_mainloop_get_api(loop)->time_restart(rest, nullptr);
}

void AudioPlayer::State::Rest(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    State& s = *static_cast<State*>(self);
    if (!s.tone.pcm) s.Cork();
}

// Takes the waiting tone as far as the connection allows: connects, opens a
// stream of its format, or starts it. The server's callbacks call this again
// as each step completes.
void AudioPlayer::State::StartWaiting() {
    if (!waiting) return;
    if (waitingGeneration != generation.load()) {
        waiting.reset();
        return;
    }
    if (context == nullptr && !Connect()) return;
    if (!contextReady) return;

    pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(waiting->sampleRate),
                        static_cast<std::uint8_t>(waiting->channels)};
    if (waiting->sampleRate <= 0 || waiting->channels <= 0 || static_cast<unsigned>(waiting->channels) > PA_CHANNELS_MAX ||
        !pa_sample_spec_valid(&spec)) {
        // Nothing can play it here; the stream stays as it is.
        waiting.reset();
        return;
    }
    // No resampling of our own: the server converts, and a new format gets a stream of its own.
    if (stream != nullptr && !SameSpec(spec, streamSpec)) CloseStream();
    if (stream == nullptr && !OpenStream(spec)) return;
    if (!streamReady) return;
    Start(std::exchange(waiting, nullptr));
}

bool AudioPlayer::State::Connect() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Fretloom Guitar Tuner");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.fretloom.Tuner");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "fretloom-tuner");
    context = pa_context_new_with_proplist(pa_mainloop_get_api(loop), "Fretloom Guitar Tuner", properties);
    pa_proplist_free(properties);
    if (context == nullptr) {
        waiting.reset();
        return false;
    }
    contextReady = false;
    pa_context_set_state_callback(context, &State::ContextChanged, this);
    // NOAUTOSPAWN: starting a server would fork this program. NOFAIL is never
    // asked for: waiting for a server to appear means watching the session
    // bus, and this program has no business there.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Disconnect();
        refused = true;
        return false;
    }
    Expect();
    return true;
}

bool AudioPlayer::State::OpenStream(const pa_sample_spec& spec) {
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream = pa_stream_new_with_proplist(context, "Reference tone", &spec, &map, properties);
    pa_proplist_free(properties);
    if (stream == nullptr) {
        waiting.reset();
        return false;
    }
    streamSpec = spec;
    streamReady = false;
    corked = true;
    pa_stream_set_state_callback(stream, &State::StreamChanged, this);
    pa_stream_set_write_callback(stream, &State::Writable, this);
    pa_stream_set_underflow_callback(stream, &State::Underflow, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = Bytes(spec, kTargetLength);
    attributes.minreq = Bytes(spec, kRequestSize);
    // Playing starts with the first piece a click writes.
    attributes.prebuf = Bytes(spec, kRequestSize);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // Corked from the start, and no timing updates asked for: between tones
    // the server has nothing to tell us.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        CloseStream();
        waiting.reset();
        return false;
    }
    Expect();
    return true;
}

void AudioPlayer::State::Start(std::shared_ptr<const Pcm> pcm) {
    const std::size_t bytes = pcm->samples.size() * sizeof(std::int16_t);
    tone = Tone{std::move(pcm), 0, bytes + Bytes(streamSpec, kTrailingSilence)};
    StopResting();
    // A corked stream is empty; one still playing loses what it holds. The
    // tone's first piece is written before the stream is uncorked, so that it
    // plays as soon as it lands.
    if (!corked) Track(pa_stream_flush(stream, &State::Answered, this));
    WriteMore(Bytes(streamSpec, kTargetLength));
    if (corked) {
        Track(pa_stream_cork(stream, 0, &State::Answered, this));
        corked = false;
    }
}

void AudioPlayer::State::WriteMore(std::size_t wanted) {
    static const std::vector<std::uint8_t> silence(64 * 1024, 0);
    const std::size_t frame = pa_frame_size(&streamSpec);
    while (tone.pcm && wanted > 0 && tone.written < tone.total) {
        const auto* samples = reinterpret_cast<const std::uint8_t*>(tone.pcm->samples.data());
        const std::size_t toneBytes = tone.pcm->samples.size() * sizeof(std::int16_t);
        std::size_t count = std::min(wanted, tone.total - tone.written);
        const std::uint8_t* data = nullptr;
        if (tone.written < toneBytes) {
            count = std::min(count, toneBytes - tone.written);
            data = samples + tone.written;
        } else {
            count = std::min(count, silence.size());
            data = silence.data();
        }
        count -= count % frame;
        if (count == 0) break;
        // Copied by libpulse: the tone may be dropped before the server is done with it.
        if (pa_stream_write(stream, data, count, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            dropConnection = true;
            return;
        }
        tone.written += count;
        wanted -= count;
    }
}

// Every operation's answer is counted; the patience timer runs while any is
// outstanding.
void AudioPlayer::State::Track(pa_operation* operation) {
    if (operation == nullptr) {
        dropConnection = true;
        return;
    }
    pa_operation_unref(operation);
    ++sent;
    Expect();
}

void AudioPlayer::State::Expect() {
    // Only ever asked for with a connection under way, whose clock it takes.
    pa_context_rttime_restart(context, patience,
                              pa_rtclock_now() + static_cast<pa_usec_t>(kServerPatience.count()) * PA_USEC_PER_MSEC);
}

void AudioPlayer::State::Answered(pa_stream*, int, void* self) {
    State& s = *static_cast<State*>(self);
    // The server answers in order, so once the count matches nothing is outstanding.
    if (++s.answered == s.sent) pa_mainloop_get_api(s.loop)->time_restart(s.patience, nullptr);
}

void AudioPlayer::State::OutOfPatience(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    State& s = *static_cast<State*>(self);
    // Frozen or far too busy: this connection is given up, and with it the
    // tone, which would otherwise start whenever the server woke.
    s.dropConnection = true;
    s.waiting.reset();
}

void AudioPlayer::State::ContextChanged(pa_context* context, void* self) {
    State& s = *static_cast<State*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        s.contextReady = true;
        pa_mainloop_get_api(s.loop)->time_restart(s.patience, nullptr);
        s.StartWaiting();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // A server that was never reached may not be there at all: ALSA gets
        // the tone. One that went away takes its tone with it; the next
        // request connects afresh.
        if (!s.contextReady && s.waiting) s.refused = true;
        s.dropConnection = true;
        break;
    default:
        break;
    }
}

void AudioPlayer::State::StreamChanged(pa_stream* stream, void* self) {
    State& s = *static_cast<State*>(self);
    if (stream != s.stream) return;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        s.streamReady = true;
        if (s.sent == s.answered) pa_mainloop_get_api(s.loop)->time_restart(s.patience, nullptr);
        s.StartWaiting();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        s.dropStream = true;
        s.waiting.reset();
        break;
    default:
        break;
    }
}

void AudioPlayer::State::Writable(pa_stream* stream, std::size_t bytes, void* self) {
    State& s = *static_cast<State*>(self);
    if (stream == s.stream) s.WriteMore(bytes);
}

void AudioPlayer::State::Underflow(pa_stream* stream, void* self) {
    State& s = *static_cast<State*>(self);
    // Ran dry with all of the tone and its silence written: the tone is over,
    // and the stream is corked soon, unless another tone comes first. A stall
    // in the middle of a tone just goes on.
    if (stream != s.stream || !s.tone.pcm || s.tone.written < s.tone.total) return;
    s.tone = Tone{};
    if (!s.corked) {
        pa_context_rttime_restart(s.context, s.rest,
                                  pa_rtclock_now() + static_cast<pa_usec_t>(kStayAwake.count()) * PA_USEC_PER_MSEC);
    }
}

void AudioPlayer::State::CloseStream() {
    dropStream = false;
    if (stream == nullptr) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    if (streamReady) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
    streamReady = false;
    corked = true;
    tone = Tone{};
    StopResting();
}

void AudioPlayer::State::Disconnect() {
    dropConnection = false;
    CloseStream();
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    contextReady = false;
    // Answers to what was sent on the old connection will never come.
    sent = answered = 0;
    if (patience != nullptr) pa_mainloop_get_api(loop)->time_restart(patience, nullptr);
}

bool AudioPlayer::State::Overtaken(std::uint64_t toneGeneration) {
    if (toneGeneration != generation.load()) return true;
    std::lock_guard lock(mutex);
    return stopping;
}

void AudioPlayer::State::PlayWaitingThroughAlsa() {
    const std::shared_ptr<const Pcm> pcm = std::exchange(waiting, nullptr);
    if (!pcm || waitingGeneration != generation.load()) return;
    const std::uint64_t toneGeneration = waitingGeneration;
    PlayThroughAlsa(*pcm, [&] { return Overtaken(toneGeneration); });
}

// Called with the mutex held, so that the loop cannot have been freed by a
// worker that is ending.
void AudioPlayer::State::Wake() {
    if (loop == nullptr || wakePending) return;
    wakePending = true;
    pa_mainloop_wakeup(loop);
}

AudioPlayer::AudioPlayer() : state_(std::make_shared<State>()) {
    // The worker shares ownership, so it may outlive us if a device hangs.
    if (state_->loop != nullptr) worker_ = std::thread([state = state_] { state->Run(); });
}

AudioPlayer::~AudioPlayer() {
    if (!worker_.joinable()) return;
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->generation.fetch_add(1);
    state_->Wake();
    if (state_->finishedChanged.wait_for(lock, kShutdownWait, [this] { return state_->finished; })) {
        lock.unlock();
        worker_.join();
    } else {
        lock.unlock();
        worker_.detach();
    }
}

void AudioPlayer::Play(const std::filesystem::path& file) {
    std::lock_guard lock(state_->mutex);
    state_->request = file;
    state_->generation.fetch_add(1);
    state_->Wake();
}

void AudioPlayer::Stop() {
    std::lock_guard lock(state_->mutex);
    state_->request.reset();
    state_->generation.fetch_add(1);
    state_->Wake();
}

}  // namespace platform
