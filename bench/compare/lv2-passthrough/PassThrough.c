/* A reference LV2 plug-in: copies its two audio inputs to its two outputs. The side-by-side
 * benchmark runs it through murmex-lv2-render to show what that host's timed loop costs around a
 * plug-in that does nothing but copy, and the host's test checks that it renders it exactly. */
#include <lv2/core/lv2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { kInLeft, kInRight, kOutLeft, kOutRight, kPortCount };

typedef struct {
    float* ports[kPortCount];
} PassThrough;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path, const LV2_Feature* const* f)
{
    (void)d; (void)rate; (void)path; (void)f;
    return calloc(1, sizeof(PassThrough));
}

static void connectPort(LV2_Handle h, uint32_t port, void* data)
{
    if (port < kPortCount)
        ((PassThrough*)h)->ports[port] = (float*)data;
}

static void run(LV2_Handle h, uint32_t frames)
{
    PassThrough* self = (PassThrough*)h;
    for (int c = 0; c < 2; ++c)
        if (self->ports[kOutLeft + c] != self->ports[kInLeft + c])
            memcpy(self->ports[kOutLeft + c], self->ports[kInLeft + c], frames * sizeof(float));
}

static void cleanup(LV2_Handle h) { free(h); }
static void noop(LV2_Handle h) { (void)h; }
static const void* extensionData(const char* uri) { (void)uri; return NULL; }

static const LV2_Descriptor kDescriptor = {"urn:quorvane:murmex:passthrough", instantiate, connectPort, noop, run,
                                           noop, cleanup, extensionData};

__attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kDescriptor : NULL;
}
