#pragma once

// The estimator's plain C functions, as the page's audio worklet calls them
// in fretloom-listen.wasm (listen_abi.cpp says how).

#include <cstddef>

extern "C" {
bool fretloom_listen_create(double sampleRate);
float* fretloom_listen_input();
std::size_t fretloom_listen_capacity();
double fretloom_listen_feed(std::size_t count);
double fretloom_listen_clarity();
std::size_t fretloom_listen_hop();
void fretloom_listen_reset();
}
