#pragma once

#include <pulse/context.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/sound_library/tone_cursor.h"
#include "platform/linux/sound_library/wave_file.h"

namespace platform {

// One connection and one playback stream to a PulseAudio-protocol server
// (PulseAudio, or PipeWire through pipewire-pulse), kept open between tones
// so that a tone starts without any set-up. Runs on the thread of the main
// loop whose API it is given, and only there.
//
// A tone starts with a short first piece, so that it is heard at once; the
// rest of it follows straight away, and the server holds it all: nothing of
// ours has to run while it plays, however busy the machine. (Refilling on the
// server's requests would not do: it asks only when its queue is down to the
// target length, and a thread of ours that is late then is a gap.) Shortly after a
// tone the stream is corked, and then neither we nor the server run anything
// for it. A server that does not answer a request within kServerPatience,
// counted from the oldest request still unanswered, is given up on, and
// with it the tone; the next tone connects afresh. One that is merely slow
// gets no new request while it still owes answers: the newest tone waits for
// them, so clicks faster than the server answers do not pile up.
class PulseOutput {
public:
    explicit PulseOutput(pa_mainloop_api* api);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Ends the playing tone at once, and forgets one still waiting to start.
    void Silence();
    // Puts the stream to rest now rather than after a pause.
    void Rest();
    // Plays `pcm` from its start once the connection and a stream of its
    // format are there: unless `overtaken()` says by then that it no longer
    // should. Call Silence() first.
    void Play(std::shared_ptr<const Pcm> pcm, std::function<bool()> overtaken);

    // Acts on what the server's callbacks reported: a lost stream or
    // connection, requests answered. Call after each turn of the main loop.
    void Settle();
    // A tone for which no server could be reached at all, for another way
    // out; null if there is none, or it has been overtaken.
    std::shared_ptr<const Pcm> TakeRefused();

    static constexpr std::chrono::milliseconds kServerPatience{1500};

private:
    struct Waiting {
        std::shared_ptr<const Pcm> pcm;
        std::function<bool()> overtaken;
    };

    bool Connect();
    bool OpenStream(const pa_sample_spec& spec);
    void StartWaiting();
    void Start(Waiting tone);
    void WriteMore(std::size_t wanted);
    std::size_t QueueRoom() const;
    void FlushOwed();
    bool Behind() const;
    void Cork(bool cork);
    void Track(pa_operation* operation);
    void Rearm();
    void Disconnect();
    void CloseStream();
    void RestLater();
    void StopResting();

    static void ContextChanged(pa_context* context, void* self);
    static void StreamChanged(pa_stream* stream, void* self);
    static void Writable(pa_stream* stream, std::size_t bytes, void* self);
    static void Underflow(pa_stream* stream, void* self);
    static void OutOfPatience(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void Rested(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

    pa_mainloop_api* api_;

    pa_context* context_ = nullptr;
    bool contextReady_ = false;
    pa_stream* stream_ = nullptr;
    pa_sample_spec streamSpec_{};
    bool streamReady_ = false;
    bool corked_ = true;
    // The stream holds what an earlier tone left, to be flushed before the next one.
    bool flushOwed_ = false;
    ToneCursor tone_;
    std::optional<Waiting> waiting_;
    std::optional<Waiting> refused_;

    // Set by the server's callbacks, acted on by Settle().
    bool dropConnection_ = false;
    bool dropStream_ = false;

    // What the server owes us and since when: the connection or the stream
    // under way, and each request sent. Their answers come in their own time,
    // or never for the requests of a stream the server ended; asked of each
    // request's own state, none is counted twice or missed.
    struct Request {
        pa_operation* operation;
        pa_usec_t sent;
    };
    std::deque<Request> requests_;
    std::optional<pa_usec_t> settingUpSince_;
    pa_time_event* patience_ = nullptr;
    // Corks the stream once it has been empty for a while.
    pa_time_event* rest_ = nullptr;
};

}  // namespace platform
