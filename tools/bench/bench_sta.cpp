// Unpacking of the tuner's sample packets: the rate at which the smart tuner turns 1024-byte packets
// into int16 I and Q samples, for the DVB-T and the FM packet formats.
#include <stdint.h>

#include <random>
#include <vector>

#include "bench_registry.h"
#include "sta_unpack.h"

namespace {

struct UnpackJob {
    std::vector<uint8_t> packets;
    int16_t I[504], Q[504];
    int count;
};

UnpackJob* Job() {
    static UnpackJob job;
    if (job.packets.empty()) {
        job.count = 64;
        job.packets.resize(size_t(job.count) * 1024);
        std::mt19937 rng(7);
        for (uint8_t& b : job.packets) b = uint8_t(rng());
    }
    return &job;
}

void Unpack384(void* arg) {
    UnpackJob* j = static_cast<UnpackJob*>(arg);
    for (int p = 0; p < j->count; ++p) unpackPkt384(&j->packets[size_t(p) * 1024], j->I, j->Q);
}

void Unpack336(void* arg) {
    UnpackJob* j = static_cast<UnpackJob*>(arg);
    for (int p = 0; p < j->count; ++p) unpackPkt336(&j->packets[size_t(p) * 1024], j->I, j->Q);
}

// Millions of samples per second from packets of `samples` samples.
double Msps(void (*body)(void*), int samples) {
    UnpackJob* j = Job();
    double us = BenchMicroseconds(body, j, 50);
    return double(samples) * j->count / us;
}

}  // namespace

OVN_BENCH_FIGURE(StaUnpack384, "sta_unpack_384", "Msamples/s") { return Msps(Unpack384, 384); }
OVN_BENCH_FIGURE(StaUnpack336, "sta_unpack_336", "Msamples/s") { return Msps(Unpack336, 336); }
