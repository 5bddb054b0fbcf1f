/* A stand-in for the ALSA sequencer, preloaded (LD_PRELOAD) into Qtractor by qtractor_test.py.
 *
 * Qtractor starts its audio engine (JACK) only together with its MIDI engine, which opens the ALSA
 * sequencer; test machines have no /dev/snd. This library answers the sequencer calls Qtractor
 * makes while it starts, runs and stops its engines, as a sequencer with no other clients and no
 * incoming events would: a handle that owns a pipe nobody writes to (its poll descriptor), the
 * ports and queue Qtractor asks for, no clients or ports of others, every output accepted and
 * dropped. Only the functions below are replaced; the event coders and info-struct accessors
 * Qtractor also uses work on memory of its own and come from the real libasound.
 *
 * For a test only: never installed, never linked into anything. */
#include <alsa/asoundlib.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

struct stand_in_sequencer {
    int pipe_fds[2];  /* [0] is the poll descriptor: never readable, so no input events */
    int next_port;
    int next_queue;
};

static struct stand_in_sequencer *from_handle(snd_seq_t *handle) {
    return (struct stand_in_sequencer *)handle;
}

int snd_seq_open(snd_seq_t **handle, const char *name, int streams, int mode) {
    (void)name; (void)streams; (void)mode;
    struct stand_in_sequencer *sequencer = calloc(1, sizeof *sequencer);
    if (sequencer == NULL)
        return -ENOMEM;
    if (pipe(sequencer->pipe_fds) != 0) {
        free(sequencer);
        return -errno;
    }
    *handle = (snd_seq_t *)sequencer;
    return 0;
}

int snd_seq_close(snd_seq_t *handle) {
    struct stand_in_sequencer *sequencer = from_handle(handle);
    close(sequencer->pipe_fds[0]);
    close(sequencer->pipe_fds[1]);
    free(sequencer);
    return 0;
}

int snd_seq_set_client_name(snd_seq_t *handle, const char *name) { (void)handle; (void)name; return 0; }

/* The first number the kernel gives a user client. */
int snd_seq_client_id(snd_seq_t *handle) { (void)handle; return 128; }

int snd_seq_create_simple_port(snd_seq_t *handle, const char *name, unsigned int caps, unsigned int type) {
    (void)name; (void)caps; (void)type;
    return from_handle(handle)->next_port++;
}

int snd_seq_delete_simple_port(snd_seq_t *handle, int port) { (void)handle; (void)port; return 0; }

int snd_seq_poll_descriptors_count(snd_seq_t *handle, short events) { (void)handle; (void)events; return 1; }

int snd_seq_poll_descriptors(snd_seq_t *handle, struct pollfd *pfds, unsigned int space, short events) {
    if (space < 1)
        return 0;
    pfds[0].fd = from_handle(handle)->pipe_fds[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}

/* The queue Qtractor schedules its MIDI output on, and its tempo and timer settings. */
int snd_seq_alloc_queue(snd_seq_t *handle) { return from_handle(handle)->next_queue++; }
int snd_seq_free_queue(snd_seq_t *handle, int queue) { (void)handle; (void)queue; return 0; }
int snd_seq_set_queue_tempo(snd_seq_t *handle, int queue, snd_seq_queue_tempo_t *tempo) {
    (void)handle; (void)queue; (void)tempo;
    return 0;
}
int snd_seq_get_queue_tempo(snd_seq_t *handle, int queue, snd_seq_queue_tempo_t *tempo) {
    (void)handle; (void)queue; (void)tempo;
    return -EINVAL;
}
int snd_seq_set_queue_timer(snd_seq_t *handle, int queue, snd_seq_queue_timer_t *timer) {
    (void)handle; (void)queue; (void)timer;
    return 0;
}
int snd_seq_get_queue_status(snd_seq_t *handle, int queue, snd_seq_queue_status_t *status) {
    (void)handle; (void)queue; (void)status;
    return -EINVAL;
}
int snd_seq_control_queue(snd_seq_t *handle, int queue, int type, int value, snd_seq_event_t *event) {
    (void)handle; (void)queue; (void)type; (void)value; (void)event;
    return 0;
}

/* Its own ports: their settings read back as left (zeroed by the caller) and stored. */
int snd_seq_get_port_info(snd_seq_t *handle, int port, snd_seq_port_info_t *info) {
    (void)handle; (void)port; (void)info;
    return 0;
}
int snd_seq_set_port_info(snd_seq_t *handle, int port, snd_seq_port_info_t *info) {
    (void)handle; (void)port; (void)info;
    return 0;
}

/* Subscriptions (the announce port, its buses' connections) succeed and mean nothing. */
int snd_seq_subscribe_port(snd_seq_t *handle, snd_seq_port_subscribe_t *subscription) {
    (void)handle; (void)subscription;
    return 0;
}
int snd_seq_unsubscribe_port(snd_seq_t *handle, snd_seq_port_subscribe_t *subscription) {
    (void)handle; (void)subscription;
    return 0;
}

/* No other clients or ports to list or connect to. */
int snd_seq_get_any_client_info(snd_seq_t *handle, int client, snd_seq_client_info_t *info) {
    (void)handle; (void)client; (void)info;
    return -ENOENT;
}
int snd_seq_get_any_port_info(snd_seq_t *handle, int client, int port, snd_seq_port_info_t *info) {
    (void)handle; (void)client; (void)port; (void)info;
    return -ENOENT;
}
int snd_seq_query_next_client(snd_seq_t *handle, snd_seq_client_info_t *info) { (void)handle; (void)info; return -ENOENT; }
int snd_seq_query_next_port(snd_seq_t *handle, snd_seq_port_info_t *info) { (void)handle; (void)info; return -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t *handle, snd_seq_query_subscribe_t *query) {
    (void)handle; (void)query;
    return -ENOENT;
}

/* Output is accepted and dropped; no input ever arrives. */
int snd_seq_event_output(snd_seq_t *handle, snd_seq_event_t *event) { (void)handle; (void)event; return 0; }
int snd_seq_event_output_direct(snd_seq_t *handle, snd_seq_event_t *event) { (void)handle; (void)event; return 0; }
int snd_seq_drain_output(snd_seq_t *handle) { (void)handle; return 0; }
int snd_seq_drop_output(snd_seq_t *handle) { (void)handle; return 0; }
int snd_seq_drop_input(snd_seq_t *handle) { (void)handle; return 0; }
int snd_seq_remove_events(snd_seq_t *handle, snd_seq_remove_events_t *criteria) {
    (void)handle; (void)criteria;
    return 0;
}
int snd_seq_event_input(snd_seq_t *handle, snd_seq_event_t **event) {
    (void)handle;
    *event = NULL;
    return -EAGAIN;
}
int snd_seq_event_input_pending(snd_seq_t *handle, int fetch) { (void)handle; (void)fetch; return 0; }
