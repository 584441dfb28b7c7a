// The headset emulator: a shared library exporting the hidapi functions the program uses,
// backed by emulated headsets instead of hidraw. Loaded through
// TONETUNINGTOOL_HID_LIBRARY it answers the headset's command set, streams spectrum
// frames, logs the wire and can be plugged and unplugged from outside (README.md).
//
// Threads: the caller's threads run the hidapi calls; one clock thread delivers replies
// and spectrum frames; the control server's thread runs control commands and the
// hot-plug callbacks. One mutex guards all device state; the hot-plug callbacks run
// without it, so they may call back into the library.

#include "emulator.h"
#include "config.h"
#include "replyrules.h"

#include "device/hidapi_abi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Gives each hidapi entry point C linkage and default visibility, so the program finds these names
// in this library in place of the real hidapi.
#define EMULATOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace emulator
{
using Clock = std::chrono::steady_clock;

// One emulated headset. It outlives unplugging, which only clears `plugged`, and is destroyed only
// by shut-down or by the config reload in ensureStarted.
struct Device {
    DeviceConfig config;
    // Set to "emulator/<id>" at start-up; hid_open_path matches it exactly and enumeration reports
    // it.
    std::string path;
    bool plugged = false;
    // Streaming is cleared on unplug and only set again by a request or the spectrum command, so
    // plugging back in does not resume the stream.
    bool streaming = false;
    // When the clock thread sends this device's next spectrum frame; it advances by one frame
    // period per frame sent.
    Clock::time_point nextFrame;
    replyrules::SpectrumSource spectrum;
    // The handles currently open on this device; emitReport copies each report into every one of
    // them. Unplugging empties the list, and hid_close removes its own entry.
    std::vector<hid_device *> handles;
};

} // namespace emulator

// The opaque handle hidapi callers hold. It is created by openDevice and deleted only by
// hid_close, so it can outlive both its device and the emulator's shut-down.
struct hid_device_ {
    hid_device_() = default;
    hid_device_(const hid_device_ &) = delete;
    ~hid_device_()
    {
        // eventfd returns -1 on failure, so only a real descriptor is closed.
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    // Tells a reader that a report came or the device went (under the state mutex).
    void wake()
    {
        // A non-semaphore eventfd adds this to its counter; several wakes before a read merge into
        // one readable state, which is enough because the reader looks at the queue afterwards
        // anyway.
        const uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) {
            // The counter is far from full; a reader finds the queue on its next look.
        }
    }

    // Set to null by shutDown. hid_write checks it so a late call fails instead of touching a
    // destroyed Device.
    emulator::Device *device = nullptr; // null once the emulator has shut down
    // Reports waiting to be read, oldest first; emitReport stops adding at kHandleBufferReports,
    // and unplugging clears it.
    std::deque<std::vector<uint8_t>> queue;
    // Readers wait in poll() on this, as hidapi's hidraw reads wait on the device node,
    // so that a signal cuts a waiting read short here as it does there.
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool gone = false; // the device was unplugged: reads and writes fail from now on
    bool nonblocking = false;
    std::wstring error;
};

namespace emulator
{

namespace
{

// The zero point of the wire log's millisecond timestamps.
const Clock::time_point loadTime = Clock::now();

// hidraw keeps this many unread reports per open handle and drops newer ones.
constexpr size_t kHandleBufferReports = 64;
// Replies are never delivered inside hid_write: each one is queued for the clock thread to send
// this long after the request.
constexpr auto kReplyDelay = std::chrono::milliseconds(1);
// Spectrum frames per second until the spectrum rate command changes it; framePeriod(30) is
// 33,333,333 ns.
constexpr int kDefaultSpectrumRate = 30;
constexpr int kMaxSpectrumRate = 1000;
constexpr int kMaxGarbageRate = 10000;
// How far a device's frame schedule may fall behind before runClock stops catching up and restarts
// it from now.
constexpr auto kMaxStreamLag = std::chrono::milliseconds(100);

using namespace replyrules;

// A reply waiting for the clock thread. `device` is a raw pointer, so setPlugged and shutDown
// erase the entries of a device before it can go away.
struct PendingReport {
    Clock::time_point due;
    Device *device;
    std::vector<uint8_t> report;
};

// A registered hot-plug callback. Removal only sets `removed`; pruneCallbacks erases it later,
// once no dispatch is walking the list.
struct Callback {
    hid_hotplug_callback_handle handle;
    unsigned short vendorId;
    unsigned short productId;
    int events;
    hid_hotplug_callback_fn function;
    void *userData;
    bool removed = false;
};

// All emulator state in one process-wide object. `initialised` is atomic so ensureStarted can test
// it without taking `lifecycle` on every hidapi call.
struct State {
    std::mutex lifecycle; // serialises start-up and shut-down
    std::atomic<bool> initialised{false};

    std::mutex mutex; // everything below up to the hot-plug part
    bool stopping = false;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<PendingReport> pending;
    std::condition_variable clockWake;
    std::thread clockThread;
    // With replies off, neither replies nor spectrum frames nor garbage reach the handles; only
    // injected reports do.
    bool repliesOn = true;
    bool failWrites = false;
    int spectrumRate = kDefaultSpectrumRate;
    int garbageRate = 0; // reports per second of the garbage flood, 0 when off
    Clock::time_point nextGarbage;
    // Command byte to the status value the reply rules put into replies for that command; filled
    // by the reply-status command and cleared at each start-up.
    std::map<uint8_t, uint8_t> replyStatus;
    std::wstring error;
    SpectrumSource garbageNoise; // only its noise generator
    FILE *wireLog = nullptr;

    ControlServer control;

    // Recursive, so a callback running inside dispatchHotplug can register or deregister callbacks
    // on the same thread.
    std::recursive_mutex callbackMutex;
    std::vector<Callback> callbacks;
    // Counts running dispatches; while it is above zero, pruneCallbacks leaves the list alone so
    // the indices a dispatch walks stay valid.
    int dispatching = 0;
    // Handles start at 1, which lets dispatchHotplug use 0 to mean "every callback".
    int nextCallbackHandle = 1;
};

// Never destroyed: the caller's threads may still be inside a call at process exit.
State &state()
{
    // Allocated once and deliberately leaked, so no static destructor tears down the mutexes while
    // another thread is still using them.
    static State *s = new State;
    return *s;
}

// Nanoseconds between two reports at `rate` per second; 30 gives 33,333,333 ns and 10000 gives
// 100,000 ns. The callers only pass the spectrum rate, which is at least 1, or a garbage rate that
// is above zero.
std::chrono::nanoseconds framePeriod(int rate)
{
    return std::chrono::nanoseconds(1000000000LL / rate);
}

// Writes one line per report, such as "12.345 OUT 01 ff", with the time in milliseconds since
// load. Each line is flushed at once, so the log is current for a reader while the program still
// runs.
void logReport(State &s, const char *direction, const uint8_t *data, size_t length)
{
    if (!s.wireLog)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - loadTime).count();
    std::string line;
    line.reserve(16 + length * 3);
    char head[48];
    std::snprintf(head, sizeof head, "%.3f %s", ms, direction);
    line += head;
    static const char digits[] = "0123456789abcdef";
    // Each byte becomes two lowercase hex digits taken from the table by its high and low nibble.
    for (size_t i = 0; i < length; ++i) {
        line += ' ';
        line += digits[data[i] >> 4];
        line += digits[data[i] & 0x0F];
    }
    line += '\n';
    std::fputs(line.c_str(), s.wireLog);
    std::fflush(s.wireLog);
}

// Hands a report from the device to every open handle (under the state mutex).
// An injected report goes out even from a silent headset: a test sends it on purpose.
void emitReport(State &s, Device &device, const std::vector<uint8_t> &report, bool injected = false)
{
    // An unplugged device and a device without open handles drop the report; such reports are not
    // logged either.
    if ((!s.repliesOn && !injected) || !device.plugged || device.handles.empty())
        return;
    logReport(s, "IN", report.data(), report.size());
    for (hid_device *handle : device.handles) {
        // A full queue loses the new report, as hidraw does, but the reader is still woken.
        if (handle->queue.size() < kHandleBufferReports)
            handle->queue.push_back(report);
        handle->wake();
    }
}

// Called with the state mutex held; the notify makes the clock thread recompute its wake-up time,
// since the new reply may be due before anything already waiting.
void scheduleReply(State &s, Device &device, std::vector<uint8_t> report)
{
    s.pending.push_back({Clock::now() + kReplyDelay, &device, std::move(report)});
    s.clockWake.notify_all();
}

uint32_t nextNoise(State &s)
{
    return s.garbageNoise.noise();
}

// A report no valid reply could be mistaken for, in the ways a confused or failing
// device gets it wrong: random bytes, a good head with a bad checksum, a length byte
// past the report, the request's byte order, a report of a size hidraw may deliver
// but the program does not expect.
std::vector<uint8_t> garbageReport(State &s)
{
    // Five kinds of garbage, picked evenly: 0 random bytes, 1 a bad checksum, 2 a length byte that
    // is too long, 3 the swapped byte order, 4 random bytes of an unexpected size.
    const uint32_t kind = nextNoise(s) % 5;
    // Kind 4 is 1 to 63 bytes long; every other kind is 32 or 64 bytes, chosen at random.
    std::vector<uint8_t> report(kind == 4 ? 1 + nextNoise(s) % 63 : (nextNoise(s) & 1) ? 64 : 32);
    for (uint8_t &byte : report)
        byte = static_cast<uint8_t>(nextNoise(s));
    const size_t size = report.size();
    if (kind == 0 || kind == 4) {
        if (size > 1 && report[1] == 0x30)
            report[1] = 0x31; // never a reply's marker
        return report;
    }
    // Kinds 1 to 3 get a well-formed head with the marker of a short or long reply matching the
    // size, so only the flaw of their kind tells them apart from a real reply.
    report[0] = size == 64 ? kLongReply : kShortReply;
    report[1] = 0x30;
    // Kind 3 swaps the two bytes that follow the marker; the other kinds keep the order a reply
    // uses.
    report[2] = kind == 3 ? 0x80 : 0x18;
    report[3] = kind == 3 ? 0x18 : 0x80;
    if (kind == 2) {
        const size_t room = size - kPayloadStart; // the smallest length byte that is too long
        // This gives a length byte between `room` and 255, so it always points past the end of the
        // report.
        report[kLengthByte] = static_cast<uint8_t>(room + nextNoise(s) % (256 - room));
    } else {
        // Here the length stays inside the report, so `at` is at most the last byte and the
        // checksum byte can always be written.
        report[kLengthByte] = static_cast<uint8_t>(nextNoise(s) % (size - kPayloadStart));
        const size_t at = kPayloadStart + report[kLengthByte];
        // Adding 1 to 255 to the true checksum never gives the checksum again modulo 256; for a
        // true checksum of 0x10, the stored byte ranges over 0x11 to 0xFF and then 0x00 to 0x0F.
        report[at] = static_cast<uint8_t>(checksum(report.data(), at) + 1 + nextNoise(s) % 255);
    }
    return report;
}

// A request as the headset sees it; malformed ones are ignored, as the headset does.
void handleRequest(State &s, Device &device, const uint8_t *data, size_t length)
{
    // The reply rules see the device's current identity and surround flag, so identity and
    // surround commands affect every later answer.
    Headset headset;
    headset.identity = device.config.identity;
    headset.surround = device.config.surround;
    headset.replyStatus = s.replyStatus;
    const Answer answer = replyrules::answer(Report(data, data + length), headset);
    for (const Report &reply : answer.replies)
        scheduleReply(s, device, reply);
    // A request that starts or stops the spectrum takes effect through the clock thread; the first
    // frame comes one reply delay later, after the request's own replies are scheduled.
    if (answer.spectrum != Answer::Stream::Unchanged) {
        device.streaming = answer.spectrum == Answer::Stream::Start;
        device.nextFrame = Clock::now() + kReplyDelay;
        s.clockWake.notify_all();
    }
}

// The clock thread holds the state mutex except while it waits. On each pass it sends what is due
// and then sleeps until the earliest due reply, frame or garbage report, or until a notify says
// the schedule changed.
void runClock()
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = Clock::time_point::max();
        // Erasing while iterating keeps the remaining replies in their order, so replies due at
        // the same moment go out in the order they were scheduled.
        for (auto it = s.pending.begin(); it != s.pending.end();) {
            if (it->due <= now) {
                emitReport(s, *it->device, it->report);
                it = s.pending.erase(it);
            } else {
                wake = std::min(wake, it->due);
                ++it;
            }
        }
        const auto period = framePeriod(s.spectrumRate);
        for (auto &device : s.devices) {
            if (!device->plugged || !device->streaming)
                continue;
            // A fixed schedule keeps the rate exact: a late wake-up sends the frames that fell
            // due meanwhile, as a host controller hands over what it polled. After a long
            // stall the stream starts afresh instead.
            if (now - device->nextFrame > kMaxStreamLag)
                device->nextFrame = now;
            while (device->nextFrame <= now) {
                emitReport(s, *device, device->spectrum.nextFrame(s.spectrumRate));
                device->nextFrame += period;
            }
            wake = std::min(wake, device->nextFrame);
        }
        if (s.garbageRate > 0) {
            // Each due garbage report goes to every device in turn.
            if (s.nextGarbage <= now) {
                for (auto &device : s.devices)
                    emitReport(s, *device, garbageReport(s));
                s.nextGarbage += framePeriod(s.garbageRate);
                // Garbage does not catch up. At 100 per second (10 ms), a wake-up 35 ms late sends
                // one report, and because the next slot would already be 25 ms past, the schedule
                // restarts 10 ms from now.
                if (s.nextGarbage + framePeriod(s.garbageRate) < now)
                    s.nextGarbage = now + framePeriod(s.garbageRate);
            }
            wake = std::min(wake, s.nextGarbage);
        }
        // With nothing scheduled the thread sleeps until notified; stopping and every change to
        // the schedule notify.
        if (wake == Clock::time_point::max())
            s.clockWake.wait(lock);
        else
            s.clockWake.wait_until(lock, wake);
    }
}

std::wstring widen(const std::string &text)
{
    // Each byte becomes one wide character, which reproduces ASCII text such as the hex identity
    // and device ids.
    return std::wstring(text.begin(), text.end());
}

// Four bytes become eight lowercase hex digits, for example 01 ab 00 ff gives "01ab00ff". This is
// the serial number both enumeration and hid_open use.
std::string identityText(const std::array<uint8_t, 4> &identity)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", identity[0], identity[1], identity[2], identity[3]);
    return text;
}

wchar_t *copyWide(const std::wstring &text)
{
    // calloc zero-fills the buffer, so the character after the copied text ends the string. The
    // memory is released with free in freeInfo.
    auto *copy = static_cast<wchar_t *>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

// Every string in the entry is heap-allocated with calloc or strdup, matching the free calls in
// freeInfo, because the caller returns these lists through hid_free_enumeration.
hid_device_info *makeInfo(const Device &device)
{
    auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(device.path.c_str());
    info->vendor_id = device.config.vendorId;
    info->product_id = device.config.productId;
    info->serial_number = copyWide(widen(identityText(device.config.identity)));
    info->release_number = 0x0100;
    info->manufacturer_string = copyWide(L"Headset Emulator");
    info->product_string = copyWide(widen("Emulated headset " + device.config.id));
    info->usage_page = device.config.usagePage;
    info->usage = 1;
    info->interface_number = device.config.interfaceNumber;
    info->next = nullptr;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

void freeInfo(hid_device_info *list)
{
    while (list) {
        hid_device_info *next = list->next;
        std::free(list->path);
        std::free(list->serial_number);
        std::free(list->manufacturer_string);
        std::free(list->product_string);
        std::free(list);
        list = next;
    }
}

// A vendor or product id of 0 in the registration matches any device, and a callback marked as
// removed matches nothing.
bool matches(const Callback &callback, const hid_device_info &info, hid_hotplug_event event)
{
    return !callback.removed && (callback.events & event) &&
           (callback.vendorId == 0 || callback.vendorId == info.vendor_id) &&
           (callback.productId == 0 || callback.productId == info.product_id);
}

void pruneCallbacks(State &s)
{
    if (s.dispatching == 0)
        s.callbacks.erase(std::remove_if(s.callbacks.begin(), s.callbacks.end(),
                                         [](const Callback &c) { return c.removed; }),
                          s.callbacks.end());
}

// Runs the hot-plug callbacks for each event, without the state mutex. Callbacks
// registered meanwhile hear only later events.
void dispatchHotplug(State &s, const std::vector<std::pair<hid_hotplug_event, hid_device_info *>> &events,
                     int onlyHandle = 0)
{
    std::lock_guard<std::recursive_mutex> lock(s.callbackMutex);
    ++s.dispatching;
    // Only the callbacks present when dispatch starts are visited; ones a callback registers are
    // appended past `count`.
    const size_t count = s.callbacks.size();
    for (const auto &[event, info] : events) {
        for (size_t i = 0; i < count; ++i) {
            if (onlyHandle && s.callbacks[i].handle != onlyHandle)
                continue;
            if (!matches(s.callbacks[i], *info, event))
                continue;
            // The entry is copied before the call, because a callback that registers another one
            // may reallocate the vector and invalidate a reference into it.
            const Callback callback = s.callbacks[i];
            // A non-zero return from the callback deregisters it; the entry is only marked here
            // and erased by the prune after the dispatch ends.
            if (callback.function(callback.handle, info, event, callback.userData) != 0)
                s.callbacks[i].removed = true;
        }
    }
    --s.dispatching;
    pruneCallbacks(s);
}

// No config variable gives the default devices; a file that cannot be read or is refused gives no
// devices at all, with the reason printed on stderr.
std::vector<DeviceConfig> loadConfig()
{
    const char *path = std::getenv("HEADSET_EMULATOR_CONFIG");
    if (!path || !*path)
        return defaultDevices();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "headset-emulator: cannot read the config file %s: %s; no devices\n", path,
                     std::strerror(errno));
        return {};
    }
    std::stringstream text;
    text << file.rdbuf();
    const ConfigResult result = parseConfig(text.str());
    if (!result.ok) {
        std::fprintf(stderr, "headset-emulator: config file %s refused: %s; no devices\n", path,
                     result.error.c_str());
        return {};
    }
    return result.devices;
}

void openWireLog(State &s)
{
    const char *path = std::getenv("HEADSET_EMULATOR_WIRE_LOG");
    if (!path || !*path)
        return;
    // Opened with "w", so each start-up truncates the previous log.
    s.wireLog = std::fopen(path, "w");
    if (!s.wireLog)
        std::fprintf(stderr, "headset-emulator: cannot write the wire log %s: %s\n", path,
                     std::strerror(errno));
}

// Runs at the start of every hidapi entry point that may need the emulator. The double check on
// `initialised` lets the common case skip the lock, while `lifecycle` ensures only one caller
// starts it.
void ensureStarted()
{
    State &s = state();
    if (s.initialised)
        return;
    std::lock_guard<std::mutex> lifecycle(s.lifecycle);
    if (s.initialised)
        return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Everything is reset and the config is read again, so after hid_exit a new hid_init
        // starts from the configured devices with default settings.
        s.stopping = false;
        s.repliesOn = true;
        s.failWrites = false;
        s.spectrumRate = kDefaultSpectrumRate;
        s.garbageRate = 0;
        s.replyStatus.clear();
        s.devices.clear();
        for (const DeviceConfig &config : loadConfig()) {
            auto device = std::make_unique<Device>();
            device->config = config;
            device->path = "emulator/" + config.id;
            device->plugged = config.plugged;
            s.devices.push_back(std::move(device));
        }
        openWireLog(s);
    }
    // Started after the devices exist; the thread takes the state mutex first thing, after the
    // block above has released it.
    s.clockThread = std::thread(runClock);
    if (const char *control = std::getenv("HEADSET_EMULATOR_CONTROL"); control && *control) {
        std::string error;
        if (!s.control.start(control, runCommand, error))
            std::fprintf(stderr, "headset-emulator: no control socket: %s\n", error.c_str());
    }
    // Set last, so a caller that skips the lock on seeing it true finds the clock thread and
    // control socket already started.
    s.initialised = true;
}

void shutDown()
{
    State &s = state();
    std::lock_guard<std::mutex> lifecycle(s.lifecycle);
    if (!s.initialised)
        return;
    // The control server stops first, so no command can run against the state while it is being
    // torn down.
    s.control.stop();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.clockWake.notify_all();
    }
    // Joined before the devices are cleared, because the clock thread holds pointers to them in
    // pending replies and frame loops.
    s.clockThread.join();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto &device : s.devices) {
            // The handles themselves stay alive for their owners: they are only cut off from the
            // device and woken, so blocked readers return -1.
            for (hid_device *handle : device->handles) {
                handle->device = nullptr;
                handle->gone = true;
                handle->error = L"hid_exit was called";
                handle->wake();
            }
        }
        s.devices.clear();
        s.pending.clear();
        if (s.wireLog)
            std::fclose(s.wireLog);
        s.wireLog = nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(s.callbackMutex);
        // Every callback is dropped, so a later hid_init starts with none; pruneCallbacks erases
        // them unless a dispatch is still running.
        for (Callback &callback : s.callbacks)
            callback.removed = true;
        pruneCallbacks(s);
    }
    s.initialised = false;
}

// Library unload or process end: stop the threads before their code goes away.
__attribute__((destructor)) void stopAtUnload()
{
    shutDown();
}

// Reports the change as a hot-plug event in `events`, whose info the caller frees after
// dispatching. Setting the state a device already has adds no event, so repeated plug commands do
// not repeat arrivals.
void setPlugged(State &s, Device &device, bool plugged,
                std::vector<std::pair<hid_hotplug_event, hid_device_info *>> &events)
{
    if (device.plugged == plugged)
        return;
    device.plugged = plugged;
    if (!plugged) {
        // As a vanished hidraw device: open handles fail from now on; a later plug is a new device.
        device.streaming = false;
        for (hid_device *handle : device.handles) {
            handle->gone = true;
            handle->error = L"device disconnected";
            handle->queue.clear();
            handle->wake();
        }
        // The handles leave the device's list, so a later plug starts with none and old handles
        // stay failed even when the same device returns.
        device.handles.clear();
        // Replies still pending for the device are dropped so they cannot reach anyone after it
        // returns.
        s.pending.erase(std::remove_if(s.pending.begin(), s.pending.end(),
                                       [&](const PendingReport &p) { return p.device == &device; }),
                        s.pending.end());
    }
    events.emplace_back(plugged ? HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED : HID_API_HOTPLUG_EVENT_DEVICE_LEFT,
                        makeInfo(device));
}

bool parseOnOff(const std::string &word, bool &value)
{
    if (word == "on" || word == "off") {
        value = word == "on";
        return true;
    }
    return false;
}

// The devices a command names: the one with `id`, or every one when no id is given.
bool selectDevices(State &s, const std::vector<std::string> &words, size_t idAt,
                   std::vector<Device *> &chosen, std::string &error)
{
    // `idAt` is where the optional id goes: "plug" selects all devices, "plug h1" only h1, and
    // "plug h1 h2" is refused.
    if (words.size() > idAt + 1) {
        error = "too many words";
        return false;
    }
    for (auto &device : s.devices)
        if (words.size() == idAt || device->config.id == words[idAt])
            chosen.push_back(device.get());
    if (words.size() > idAt && chosen.empty()) {
        error = "no device \"" + words[idAt] + "\"";
        return false;
    }
    return true;
}

} // namespace

// Parses and runs one control command, replying "ok" or a line starting with "error:". Device
// state changes under the state mutex, while hot-plug callbacks run only after it is released.
std::string runCommand(const std::string &line)
{
    const std::vector<std::string> words = commandWords(line);
    if (words.empty())
        return "error: empty command";

    State &s = state();
    std::vector<std::pair<hid_hotplug_event, hid_device_info *>> events;
    std::string error;
    const std::string &verb = words[0];
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::vector<Device *> chosen;
        if (verb == "plug" || verb == "unplug") {
            if (!selectDevices(s, words, 1, chosen, error))
                return "error: " + error + " (usage: " + verb + " [id])";
            for (Device *device : chosen)
                setPlugged(s, *device, verb == "plug", events);
        } else if (verb == "spectrum") {
            long rate = 0;
            bool on = false;
            if (words.size() == 2 && parseOnOff(words[1], on)) {
                for (auto &device : s.devices) {
                    // Only plugged devices start streaming, and each of them sends its first frame
                    // on the clock thread's next pass.
                    device->streaming = on && device->plugged;
                    device->nextFrame = Clock::now();
                }
            } else if (words.size() == 3 && words[1] == "rate" &&
                       parseNumber(words[2], 10, 1, kMaxSpectrumRate, rate)) {
                s.spectrumRate = static_cast<int>(rate);
                // After a rate change each device's next frame is one new period away, so the new
                // rate applies from the next frame on.
                for (auto &device : s.devices)
                    device->nextFrame = Clock::now() + framePeriod(s.spectrumRate);
            } else {
                return "error: usage: spectrum on|off|rate <1.." + std::to_string(kMaxSpectrumRate) + ">";
            }
            s.clockWake.notify_all();
        } else if (verb == "garbage") {
            long rate = 0;
            if (words.size() == 2 && words[1] == "off") {
                s.garbageRate = 0;
            } else if (words.size() == 2 && parseNumber(words[1], 10, 1, kMaxGarbageRate, rate)) {
                s.garbageRate = static_cast<int>(rate);
                // The first garbage report goes out on the clock thread's next pass.
                s.nextGarbage = Clock::now();
            } else {
                return "error: usage: garbage <1.." + std::to_string(kMaxGarbageRate) + ">|off";
            }
            s.clockWake.notify_all();
        } else if (verb == "replies" || verb == "fail-writes") {
            bool on = false;
            if (words.size() != 2 || !parseOnOff(words[1], on))
                return "error: usage: " + verb + " on|off";
            (verb == "replies" ? s.repliesOn : s.failWrites) = on;
        } else if (verb == "reply-status") {
            long command = 0, status = 0;
            if (words.size() != 3 || !parseNumber(words[1], 16, 0, 0xFF, command) ||
                !parseNumber(words[2], 10, 0, 1, status))
                return "error: usage: reply-status <command hex> 0|1";
            bool known = false;
            // Only commands whose replies have a status byte accept an override; `known` separates
            // an unknown command from one whose replies carry no status.
            if (!carriesStatus(static_cast<uint8_t>(command), known))
                return known ? "error: replies to command " + words[1] + " carry no status byte"
                             : "error: unknown command " + words[1];
            s.replyStatus[static_cast<uint8_t>(command)] = static_cast<uint8_t>(status);
        } else if (verb == "identity") {
            std::array<uint8_t, 4> identity{};
            if (words.size() < 2 || !parseIdentity(words[1], identity))
                return "error: usage: identity <8 hex digits> [id]";
            if (!selectDevices(s, words, 2, chosen, error))
                return "error: " + error;
            // The new identity also changes the serial number shown by later enumerations and
            // matched by hid_open.
            for (Device *device : chosen)
                device->config.identity = identity;
        } else if (verb == "surround") {
            long value = 0;
            if (words.size() < 2 || !parseNumber(words[1], 10, 0, 1, value))
                return "error: usage: surround 0|1 [id]";
            if (!selectDevices(s, words, 2, chosen, error))
                return "error: " + error;
            for (Device *device : chosen)
                device->config.surround = static_cast<int>(value);
        } else if (verb == "inject") {
            Report report;
            if (words.size() < 2 || !parseHexReport(words[1], report))
                return "error: usage: inject <hex bytes, 1 to " + std::to_string(kMaxInjectedBytes) + "> [id]";
            if (!selectDevices(s, words, 2, chosen, error))
                return "error: " + error;
            for (Device *device : chosen)
                emitReport(s, *device, report, true);
        } else {
            return "error: unknown command \"" + verb +
                   "\" (plug, unplug, spectrum, garbage, replies, reply-status, fail-writes, identity, surround, "
                   "inject)";
        }
    }
    // Runs without the state mutex, so a callback may call hid_open or other functions that take
    // it; the info entries are freed only after every callback has seen them.
    dispatchHotplug(s, events);
    for (auto &event : events)
        freeInfo(event.second);
    return "ok";
}

} // namespace emulator

using namespace emulator;

// Starts the emulator on first use and always reports success.
EMULATOR_EXPORT int hid_init(void)
{
    ensureStarted();
    return 0;
}

// Shuts the emulator down but leaves open handles to their owners: they fail from now on and must
// still be closed with hid_close.
EMULATOR_EXPORT int hid_exit(void)
{
    shutDown();
    return 0;
}

EMULATOR_EXPORT struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    ensureStarted();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Builds the list in the order of the devices, appending through `tail`; the result is null
    // when no plugged device matches.
    hid_device_info *head = nullptr;
    hid_device_info **tail = &head;
    for (const auto &device : s.devices) {
        // A vendor or product id of 0 matches any value, as in hidapi.
        if (!device->plugged || (vendor_id && vendor_id != device->config.vendorId) ||
            (product_id && product_id != device->config.productId))
            continue;
        *tail = makeInfo(*device);
        tail = &(*tail)->next;
    }
    return head;
}

EMULATOR_EXPORT void hid_free_enumeration(struct hid_device_info *devs)
{
    freeInfo(devs);
}

namespace
{

// Called with the state mutex held. Registering the handle on the device makes emitReport deliver
// to it, and the caller owns it until hid_close.
hid_device *openDevice(Device &device)
{
    auto *handle = new hid_device_;
    handle->device = &device;
    device.handles.push_back(handle);
    return handle;
}

} // namespace

EMULATOR_EXPORT hid_device *hid_open(unsigned short vendor_id, unsigned short product_id,
                                     const wchar_t *serial_number)
{
    ensureStarted();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto &device : s.devices) {
        if (!device->plugged || device->config.vendorId != vendor_id ||
            device->config.productId != product_id)
            continue;
        // With a serial number given, it must equal the device's identity as eight lowercase hex
        // digits; without one, the first plugged device with the ids is opened.
        if (serial_number && widen(identityText(device->config.identity)) != serial_number)
            continue;
        return openDevice(*device);
    }
    // Failures are recorded in the emulator-wide error that hid_error(nullptr) returns.
    s.error = L"hid_open: no such device";
    return nullptr;
}

EMULATOR_EXPORT hid_device *hid_open_path(const char *path)
{
    ensureStarted();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto &device : s.devices) {
        // Only a plugged device can be opened, by its exact "emulator/<id>" path.
        if (device->plugged && path && device->path == path)
            return openDevice(*device);
    }
    s.error = L"hid_open_path: no such device";
    return nullptr;
}

EMULATOR_EXPORT int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    if (!dev || !data)
        return -1;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The checks run in order: disconnection first, then the fail-writes switch, then an empty
    // write; only the message set on the handle tells them apart.
    if (dev->gone || !dev->device) {
        dev->error = L"hid_write: device disconnected";
        return -1;
    }
    if (s.failWrites) {
        dev->error = L"hid_write: write failed (fail-writes on)";
        return -1;
    }
    if (length == 0) {
        dev->error = L"hid_write: nothing to write";
        return -1;
    }
    // The request is logged before it is handled, so in the wire log it always comes before the
    // replies it causes.
    logReport(s, "OUT", data, length);
    handleRequest(s, *dev->device, data, length);
    // A successful write returns the whole length; the replies arrive later through the clock
    // thread.
    return static_cast<int>(length);
}

// A timeout of 0 only looks at the queue, a negative one waits until a report comes or the device
// goes, and a positive one waits until the deadline.
EMULATOR_EXPORT int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    if (!dev || !data)
        return -1;
    State &s = state();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!dev->gone && dev->queue.empty() && milliseconds != 0) {
        int waitMs = -1;
        if (milliseconds > 0) {
            // Rounding up keeps a wait that still has part of a millisecond left from becoming a
            // zero-length poll that returns at once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            waitMs = static_cast<int>(left);
        }
        // The mutex is released while waiting, so the clock thread can queue reports and wake this
        // reader.
        lock.unlock();
        pollfd wakeUp{dev->wakeFd, POLLIN, 0};
        const int ready = ::poll(&wakeUp, 1, waitMs);
        // Saved at once, before the read and the lock can change errno.
        const int pollError = errno;
        uint64_t count = 0;
        // Reading resets the eventfd counter, so the next poll waits for a new wake instead of
        // returning at once.
        if (ready > 0 && ::read(dev->wakeFd, &count, sizeof count) < 0) {
            // Another reader took it; the queue is looked at again below either way.
        }
        lock.lock();
        if (ready < 0) {
            // As hidapi's hidraw read: a failed poll (a signal, most often) fails the read.
            dev->error = widen(std::strerror(pollError));
            return -1;
        }
    }
    // A gone handle fails even if reports are left in its queue, which happens after shutDown
    // because only unplugging clears the queue.
    if (dev->gone) {
        dev->error = L"hid_read_timeout: device disconnected";
        return -1;
    }
    // Reached only on a timeout, or at once with a timeout of 0, when nothing came.
    if (dev->queue.empty())
        return 0;
    const std::vector<uint8_t> report = std::move(dev->queue.front());
    dev->queue.pop_front();
    // A report longer than the buffer is cut to fit, and the rest of it is lost, as with hidraw.
    const size_t count = std::min(length, report.size());
    std::memcpy(data, report.data(), count);
    return static_cast<int>(count);
}

EMULATOR_EXPORT int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    bool nonblocking = false;
    if (dev) {
        std::lock_guard<std::mutex> lock(state().mutex);
        nonblocking = dev->nonblocking;
    }
    // Maps the handle's mode onto hid_read_timeout: nonblocking reads do not wait, blocking ones
    // wait indefinitely.
    return hid_read_timeout(dev, data, length, nonblocking ? 0 : -1);
}

EMULATOR_EXPORT int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    if (!dev)
        return -1;
    std::lock_guard<std::mutex> lock(state().mutex);
    // Only hid_read looks at this flag; hid_read_timeout uses the timeout it is given.
    dev->nonblocking = nonblock != 0;
    return 0;
}

EMULATOR_EXPORT void hid_close(hid_device *dev)
{
    if (!dev)
        return;
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // After shutDown or an unplug the handle is no longer in any device's list, so there is
        // nothing to remove.
        if (dev->device) {
            auto &handles = dev->device->handles;
            handles.erase(std::remove(handles.begin(), handles.end(), dev), handles.end());
        }
    }
    // Deleted after the mutex is released; with the handle out of the device's list, the clock
    // thread no longer reaches it, and the destructor closes its eventfd.
    delete dev;
}

EMULATOR_EXPORT const wchar_t *hid_error(hid_device *dev)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::wstring &error = dev ? dev->error : s.error;
    // A handle's error is reported when a handle is given, otherwise the emulator-wide one; a
    // handle that never failed reports "Success".
    return error.empty() ? L"Success" : error.c_str();
}

EMULATOR_EXPORT int hid_hotplug_register_callback(unsigned short vendor_id, unsigned short product_id,
                                                  int events, int flags, hid_hotplug_callback_fn callback,
                                                  void *user_data,
                                                  hid_hotplug_callback_handle *callback_handle)
{
    const int knownEvents = HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED | HID_API_HOTPLUG_EVENT_DEVICE_LEFT;
    // Bad arguments are refused before the emulator starts: a missing function, no events, unknown
    // event bits or unknown flags.
    if (!callback || events == 0 || (events & ~knownEvents) || (flags & ~HID_API_HOTPLUG_ENUMERATE))
        return -1;
    ensureStarted();
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.callbackMutex);
    // The handle is taken from a counter that starts at 1 and never reuses values within a run.
    Callback entry{s.nextCallbackHandle++, vendor_id, product_id, events, callback, user_data};
    s.callbacks.push_back(entry);
    if (callback_handle)
        *callback_handle = entry.handle;

    // With the enumerate flag, only the new callback hears an arrival for each device plugged now;
    // present devices are collected under the state mutex, but callbacks run after it is released.
    if ((flags & HID_API_HOTPLUG_ENUMERATE) && (events & HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED)) {
        std::vector<std::pair<hid_hotplug_event, hid_device_info *>> present;
        {
            std::lock_guard<std::mutex> stateLock(s.mutex);
            for (const auto &device : s.devices)
                if (device->plugged)
                    present.emplace_back(HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED, makeInfo(*device));
        }
        dispatchHotplug(s, present, entry.handle);
        for (auto &event : present)
            freeInfo(event.second);
    }
    return 0;
}

EMULATOR_EXPORT int hid_hotplug_deregister_callback(hid_hotplug_callback_handle callback_handle)
{
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.callbackMutex);
    for (Callback &callback : s.callbacks) {
        // An already removed entry does not count, so deregistering the same handle twice returns
        // -1 the second time.
        if (callback.handle == callback_handle && !callback.removed) {
            callback.removed = true;
            // During a dispatch this only marks the entry; the dispatch erases it when it ends.
            pruneCallbacks(s);
            return 0;
        }
    }
    return -1;
}
