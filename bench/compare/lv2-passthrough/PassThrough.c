/* A reference LV2 plug-in: copies its two audio inputs to its two outputs. The side-by-side
 * benchmark runs it through lv2file to measure that host's own cost (file I/O, conversion), which
 * it subtracts from the vocoders' figures. The few LV2 core declarations it needs are written out
 * here, since Debian ships the LV2 headers only in a development package this project does not
 * otherwise need. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef void* LV2_Handle;
typedef struct LV2_Feature LV2_Feature;
typedef struct LV2_Descriptor {
    const char* URI;
    LV2_Handle (*instantiate)(const struct LV2_Descriptor*, double, const char*, const LV2_Feature* const*);
    void (*connect_port)(LV2_Handle, uint32_t, void*);
    void (*activate)(LV2_Handle);
    void (*run)(LV2_Handle, uint32_t);
    void (*deactivate)(LV2_Handle);
    void (*cleanup)(LV2_Handle);
    const void* (*extension_data)(const char*);
} LV2_Descriptor;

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
