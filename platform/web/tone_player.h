#pragma once

// The calls into tone_player.js, the only code here that touches Web Audio.
extern "C" {
// Names a tone to have at hand for its click (see prepare_tone.h).
void fretloom_prepare_tone(const char* url);
// Ends the playing tone and starts the one at `url`, from its beginning.
void fretloom_play_tone(const char* url);
// Ends the playing tone.
void fretloom_stop_tone();
// Opens the audio output for a tone about to start; it sleeps again unless one does.
void fretloom_wake_sound();
// Makes the audio output, if there is none, for a press that may come.
void fretloom_make_sound_output();
}
