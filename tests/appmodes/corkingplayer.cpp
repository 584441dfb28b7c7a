// A player the end-to-end test can pause: plays silence to the sound server until its
// standard input ends, and pauses ("cork" on a line of its own) or plays on ("uncork") as
// a game or a media player does. The sound server names it by its file name, so a copy
// of it under a program's name plays as that program. Prints "playing" once the stream
// runs and "corked"/"uncorked" when the server confirmed the change.
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

pa_mainloop *loop = nullptr;
pa_stream *stream = nullptr;
std::string input;

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void onWritable(pa_stream *s, size_t bytes, void *)
{
    void *buffer = nullptr;
    if (pa_stream_begin_write(s, &buffer, &bytes) < 0 || !buffer)
        return;
    std::memset(buffer, 0, bytes);
    pa_stream_write(s, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void onCorked(pa_stream *, int success, void *userdata)
{
    if (success)
        say(static_cast<const char *>(userdata));
}

void onStreamState(pa_stream *s, void *)
{
    if (pa_stream_get_state(s) == PA_STREAM_READY)
        say("playing");
    else if (pa_stream_get_state(s) == PA_STREAM_FAILED)
        pa_mainloop_quit(loop, 1);
}

void onContextState(pa_context *c, void *)
{
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        stream = pa_stream_new(c, "silence", &spec, nullptr);
        pa_stream_set_state_callback(stream, onStreamState, nullptr);
        pa_stream_set_write_callback(stream, onWritable, nullptr);
        pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        pa_mainloop_quit(loop, 1);
        break;
    default:
        break;
    }
}

void onInput(pa_mainloop_api *api, pa_io_event *event, int fd, pa_io_event_flags_t, void *)
{
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        api->io_free(event);
        pa_mainloop_quit(loop, 0);
        return;
    }
    input.append(buffer, size_t(got));
    for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
        const std::string line = input.substr(0, end);
        if (stream && (line == "cork" || line == "uncork")) {
            const bool cork = line == "cork";
            pa_operation *operation =
                pa_stream_cork(stream, cork, onCorked, const_cast<char *>(cork ? "corked" : "uncorked"));
            if (operation)
                pa_operation_unref(operation);
        }
    }
}

} // namespace

int main()
{
    loop = pa_mainloop_new();
    pa_mainloop_api *api = pa_mainloop_get_api(loop);
    pa_context *context = pa_context_new(api, nullptr);
    pa_context_set_state_callback(context, onContextState, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return 1;
    api->io_new(api, STDIN_FILENO, PA_IO_EVENT_INPUT, onInput, nullptr);
    int result = 0;
    pa_mainloop_run(loop, &result);
    if (stream)
        pa_stream_unref(stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return result;
}
