// The sound server module: the program's only use of libpulse (see soundstreamsmodule.h).
// Built as a module of its own, never into the program's library.
//
// Everything is event driven: one subscription to sink-input, sink and card events, each
// answered by one info request. Nothing here runs while no stream, sink or card changes.
#include "session/soundstreamsmodule.h"

#include <pulse/context.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

#include <QtGlobal>

#include <map>

namespace
{

struct Watcher {
    SoundStreamEvents events;
    std::vector<UsbId> ids;
    pa_glib_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    bool ended = false;
    bool connecting = false;              // inside pa_context_connect: its failure is connect()'s answer
    std::map<quint32, bool> headsetCards; // card -> it is the headset's own
    std::map<quint32, quint32> sinkCards; // sink -> its card (PA_INVALID_INDEX: none)
    struct Stream {
        SoundStream reported;
        quint32 sink = PA_INVALID_INDEX;
        bool told = false;
    };
    std::map<quint32, Stream> streams;
};

QString property(const pa_proplist *list, const char *key)
{
    const char *value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

bool isHeadsetCard(const Watcher &w, const pa_proplist *list)
{
    bool vendorOk = false;
    bool productOk = false;
    const int vendor = property(list, "device.vendor.id").toInt(&vendorOk, 16);
    const int product = property(list, "device.product.id").toInt(&productOk, 16);
    if (!vendorOk || !productOk)
        return false;
    for (const UsbId &id : w.ids)
        if (id.vendor == vendor && id.product == product)
            return true;
    return false;
}

// Streams on the headset's own card count, or every stream while it has none.
void tellStreams(Watcher &w)
{
    bool headsetCardPresent = false;
    for (const auto &card : w.headsetCards)
        headsetCardPresent = headsetCardPresent || card.second;
    for (auto &entry : w.streams) {
        Watcher::Stream &stream = entry.second;
        bool counts = !headsetCardPresent;
        if (headsetCardPresent) {
            const auto sink = w.sinkCards.find(stream.sink);
            const auto card =
                sink == w.sinkCards.end() ? w.headsetCards.end() : w.headsetCards.find(sink->second);
            counts = card != w.headsetCards.end() && card->second;
        }
        if (stream.told && stream.reported.counts == counts)
            continue;
        stream.reported.counts = counts;
        stream.told = true;
        w.events.changed(w.events.owner, stream.reported);
    }
}

void onSinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *data)
{
    auto &w = *static_cast<Watcher *>(data);
    if (eol || !info || w.ended)
        return;
    Watcher::Stream &stream = w.streams[info->index];
    const SoundStream before = stream.reported;
    const quint32 sinkBefore = stream.sink;
    stream.reported.index = info->index;
    stream.reported.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.reported.name = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.reported.corked = info->corked != 0;
    stream.sink = info->sink;
    // Volume changes and the like come as changes too; only what matters is told.
    if (stream.told && before.binary == stream.reported.binary && before.name == stream.reported.name &&
        before.corked == stream.reported.corked && sinkBefore == stream.sink)
        return;
    stream.told = false;
    tellStreams(w);
}

void recordSink(Watcher &w, const pa_sink_info &info)
{
    w.sinkCards[info.index] = info.card;
}

void recordCard(Watcher &w, const pa_card_info &info)
{
    w.headsetCards[info.index] = isHeadsetCard(w, info.proplist);
}

// Sinks and cards: each one answered is recorded, and the end of an answer tells the
// streams whose counting it changed.
template <typename Info, void (*record)(Watcher &, const Info &)>
void onListed(pa_context *, const Info *info, int eol, void *data)
{
    auto &w = *static_cast<Watcher *>(data);
    if (w.ended)
        return;
    if (eol)
        tellStreams(w);
    else if (info)
        record(w, *info);
}

constexpr auto onSink = onListed<pa_sink_info, recordSink>;
constexpr auto onCard = onListed<pa_card_info, recordCard>;

template <typename Map> void forget(Watcher &w, Map &map, quint32 index)
{
    map.erase(index);
    tellStreams(w);
}

void release(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *data)
{
    auto &w = *static_cast<Watcher *>(data);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        if (removed) {
            if (w.streams.erase(index))
                w.events.removed(w.events.owner, index);
        } else {
            release(pa_context_get_sink_input_info(context, index, onSinkInput, &w));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        if (removed)
            forget(w, w.sinkCards, index);
        else
            release(pa_context_get_sink_info_by_index(context, index, onSink, &w));
        break;
    case PA_SUBSCRIPTION_EVENT_CARD:
        if (removed)
            forget(w, w.headsetCards, index);
        else
            release(pa_context_get_card_info_by_index(context, index, onCard, &w));
        break;
    default:
        break;
    }
}

void onState(pa_context *context, void *data)
{
    auto &w = *static_cast<Watcher *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(context, onEvent, &w);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK |
                                                 PA_SUBSCRIPTION_MASK_CARD);
        release(pa_context_subscribe(context, mask, nullptr, nullptr));
        // Cards and sinks first: the server answers in order, so every stream is told once
        // with what it plays on already known.
        release(pa_context_get_card_info_list(context, onCard, &w));
        release(pa_context_get_sink_info_list(context, onSink, &w));
        release(pa_context_get_sink_input_info_list(context, onSinkInput, &w));
        w.events.connection(w.events.owner, true);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (!w.ended) {
            w.ended = true;
            w.streams.clear();
            if (!w.connecting)
                w.events.connection(w.events.owner, false);
        }
        break;
    default:
        break;
    }
}

void disconnectWatcher(void *watcher)
{
    auto *w = static_cast<Watcher *>(watcher);
    if (!w)
        return;
    w->ended = true;
    if (w->context) {
        pa_context_set_state_callback(w->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(w->context, nullptr, nullptr);
        pa_context_disconnect(w->context);
        pa_context_unref(w->context);
    }
    if (w->loop)
        pa_glib_mainloop_free(w->loop);
    delete w;
}

void *connectWatcher(const SoundStreamEvents &events, const std::vector<UsbId> &ids)
{
    auto *w = new Watcher;
    w->events = events;
    w->ids = ids;
    // The default context is the one Qt's event loop runs on the main thread.
    w->loop = pa_glib_mainloop_new(nullptr);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "ToneTuningTool");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "ToneTuningTool");
    w->context = w->loop
                     ? pa_context_new_with_proplist(pa_glib_mainloop_get_api(w->loop), nullptr, properties)
                     : nullptr;
    pa_proplist_free(properties);
    if (!w->context) {
        disconnectWatcher(w);
        return nullptr;
    }
    pa_context_set_state_callback(w->context, onState, w);
    // No autospawn: the desktop starts its sound server; one started by us would fight it.
    w->connecting = true;
    const bool started = pa_context_connect(w->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    w->connecting = false;
    if (!started || w->ended) {
        disconnectWatcher(w);
        return nullptr;
    }
    return w;
}

const SoundStreamsModule kModule = {kSoundStreamsModuleVersion, connectWatcher, disconnectWatcher};

} // namespace

extern "C" Q_DECL_EXPORT const SoundStreamsModule *toneTuningToolSoundStreams()
{
    return &kModule;
}
