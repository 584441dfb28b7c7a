/*
 * Keeps the one HID connection to the headset and the state that the senders, the reply handlers
 * and the receive thread share. Opening walks the loaded HID library's interface list, filters it
 * by the built-in table, the caller's device records and a vendor-defined usage page, opens the
 * last match by its path and sends a priming report and ReadVersion. Senders build a request in
 * the shared transmit buffer and go through usbHidWriteDevice, which stamps the write time that
 * usbHidReplyAwaited compares against a one-second window. ReadAudio and ReadStatus add QTimer
 * re-sends until their reply handler sets the reply flag. usbHidDispatchReply validates a received
 * frame, routes it by its command byte to a handler that stores its fields, and returns the code
 * the receive thread emits.
 */
#include "device/UsbHidOperation.h"

#include "device/MyThread.h"
#include "device/hidlibrary.h"
#include "device/openfailure.h"
#include "diagnostics/debuglog.h"
#include "profiles/jsonfiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

// In this file these four are written only by usbHidOpenDevice and usbHidCloseDevice.
std::atomic<hid_device *> hidDevice{nullptr};
std::atomic<int> deviceOpen{0};
std::atomic<unsigned short> vendorId{0};
std::atomic<unsigned short> productId{0};

SharedBytes<report::kVersionSize> versionInfo;
std::atomic<int> versionReceived{0};
std::atomic<int> surroundSupported{0};
std::atomic<int> peqAckFirstBand{0};
std::atomic<int> peqAckLastBand{0};
SharedBytes<report::kIdentitySize> deviceIdBytes;
SharedBytes<report::kSpectrumBandCount> spectrumBands;
// Only the reply handlers set these flags to 1 and reset the counters to 0; sendRetried clears the
// flags and only its watchdog timers raise the counters.
std::atomic<unsigned char> audioReplySeen{0};
std::atomic<unsigned char> statusReplySeen{0};
std::atomic<int> audioRetryCount{0};
std::atomic<int> statusRetryCount{0};
std::atomic<int> spectrumEnabled{0};

namespace
{

const char kModule[] = "UsbHidOperation";

constexpr int kReadTimeoutMs = 50;
constexpr int kRetryDelayMs = 50;
constexpr int kMaxRetries = 10;
// Compared with the usage page's high byte, so pages 0xFF00 through 0xFFFF pass the filter.
constexpr unsigned short kVendorDefinedPageHigh = 0xFF;
// The headset answers within milliseconds; the ReadAudio and ReadStatus watchdogs
// re-send every 50 ms, each write starting the window again.
constexpr auto kReplyWindow = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;
// When the last request was written, in the clock's ticks.
std::atomic<Clock::rep> lastRequestAt{Clock::time_point::min().time_since_epoch().count()};

// The one transmit buffer every sender builds its request in (user-interface thread only).
unsigned char transmitBuffer[report::kBufferSize];

void traceLine(const char *text)
{
    qDebug().noquote() << text;
}

// The trace of a sender, chosen by the result of usbHidWriteDevice.
void traceSend(int result, const char *notOpen, const char *writeFail, const char *success)
{
    // Result 2 picks the not-open text, 1 the write-failure text, and any other result, 0
    // included, the success text.
    traceLine(result == 2 ? notOpen : result == 1 ? writeFail : success);
}

// The whole report is copied into the shared buffer before writing; the result is
// usbHidWriteDevice's 0, 1 or 2.
int sendRequest(unsigned char reportId, unsigned char command, const unsigned char *payload, int length)
{
    const Report request = buildRequest(reportId, command, payload, length);
    std::copy(request.begin(), request.end(), transmitBuffer);
    return usbHidWriteDevice(transmitBuffer);
}

// Runs the action on the application object's thread after the delay; with no application object
// nothing is scheduled, so retries and re-sends quietly do not happen.
void later(int milliseconds, std::function<void()> action)
{
    if (QCoreApplication::instance())
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(action));
}

// What ReadAudio and ReadStatus share: their reply flag, retry counter and texts.
struct RetriedRequest {
    unsigned char command;
    std::atomic<unsigned char> &replySeen;
    std::atomic<int> &retryCount;
    void (*sender)(int);
    const char *callFail;
    const char *finalFail;
    const char *notOpen;
    const char *writeFail;
    const char *success;
};

// Namespace-scope objects: the addresses that the timers capture stay valid for the life of the
// process.
const RetriedRequest readAudioRequest{CmdReadAudio,
                                      audioReplySeen,
                                      audioRetryCount,
                                      usbHidSend_ReadAudio,
                                      "Kelm::usbHidSend_ReadAudio Call Fail",
                                      "Kelm usbHidSend_ReadAudio:Fail",
                                      "[Send - ReadAudio::Device Not Open!]",
                                      "[Send - ReadAudio::Write Fail!]",
                                      "[Send - ReadAudio::Write Success!]"};

const RetriedRequest readStatusRequest{CmdReadStatus,
                                       statusReplySeen,
                                       statusRetryCount,
                                       usbHidSend_ReadStatus,
                                       "Kelm::usbHidSend_ReadStatus Call Fail",
                                       "Kelm usbHidSend_ReadStatus:Fail",
                                       "[Send - ReadStatus::Device Not Open!]",
                                       "[Send - ReadStatus::Write Fail!]",
                                       "[Send - ReadStatus::Write Success!]"};

// Two independent retries: a watchdog re-sends while no reply has come (at most ten
// times between two replies, even across re-plugging, since only a reply resets the
// counter), and a failed write is tried again up to attempt 10.
void sendRetried(const RetriedRequest &request, int attempt)
{
    const unsigned char payload[] = {0x00};
    const Report frame = buildRequest(report::kLongRequestId, request.command, payload, 1);
    std::copy(frame.begin(), frame.end(), transmitBuffer);

    // The watchdog is armed only while the flag still reads 0; when it fires it checks again, so a
    // reply within the 50 ms, or a counter already at ten, cancels the re-send, and each re-send
    // starts over at attempt 0.
    if (request.replySeen == 0) {
        const RetriedRequest *r = &request;
        later(kRetryDelayMs, [r] {
            if (r->replySeen == 0 && r->retryCount < kMaxRetries) {
                traceLine(r->callFail);
                ++r->retryCount;
                r->sender(0);
            }
        });
    }
    // Cleared after the check above, so the next watchdog check waits for a reply to this very
    // write, which the receive thread's handler flags.
    request.replySeen = 0;

    const int result = usbHidWriteDevice(transmitBuffer);
    traceSend(result, request.notOpen, request.writeFail, request.success);
    // Write failures retry on their own chain: a failed attempt 0 schedules attempt 1, and so on,
    // so at most ten further writes follow a first failure; a failed attempt 10 traces the final
    // failure instead.
    if (result != 0 && attempt < kMaxRetries) {
        const RetriedRequest *r = &request;
        later(kRetryDelayMs, [r, attempt] { r->sender(attempt + 1); });
    }
    if (result != 0 && attempt == kMaxRetries)
        traceLine(request.finalFail);
}

// The index counts from the payload start: index 3 reads frame[kPayloadStart + 3].
unsigned char payloadByte(const unsigned char *frame, int index)
{
    return frame[report::kPayloadStart + index];
}

bool rejected(const unsigned char *frame)
{
    return payloadByte(frame, report::kStatusPayloadByte) == report::kStatusRejected;
}

} // namespace

// Keyed by product id, so each product maps to one vendor id.
const std::map<unsigned short, unsigned short> &supportedHeadsets()
{
    static const std::map<unsigned short, unsigned short> table = {
        {0x4151, 0x3508}, // product id -> vendor id
    };
    return table;
}

// The map arrives by value; only its keys and the vid texts of its records are read.
int usbHidOpenDevice(std::map<int, DeviceData *> devices)
{
    const HidLibrary *hid = hidLibrary();
    if (!hid)
        return -2;

    unsigned short matchedVendor = 0;
    unsigned short matchedProduct = 0;
    std::string matchedPath;
    // Vendor and product 0 ask for every HID interface; the list is freed below whether or not
    // anything matched.
    hid_device_info *list = hid->enumerate(0, 0);
    for (hid_device_info *info = list; info; info = info->next) {
        for (const auto &[filterProduct, filterVendor] : supportedHeadsets()) {
            if (info->vendor_id != filterVendor || info->product_id != filterProduct)
                continue;
            if ((info->usage_page >> 8) != kVendorDefinedPageHigh)
                continue;
            const auto entry = devices.find(info->product_id);
            // The caller's record must exist, be non-null and carry a vid text that hexToInt turns
            // into the enumerated vendor id.
            if (entry == devices.end() || !entry->second || hexToInt(entry->second->vid) != info->vendor_id)
                continue;
            // No break: when several interfaces match, the last one listed is opened.
            matchedVendor = info->vendor_id;
            matchedProduct = info->product_id;
            // The path is copied because the list it points into is freed before the open.
            matchedPath = info->path ? info->path : "";
        }
    }
    hid->freeEnumeration(list);

    // Both ids stay 0 when no interface passed every filter.
    if (matchedVendor == 0 || matchedProduct == 0)
        return -2;

    // The path names exactly the interface matched above (ids, interface number and usage page).
    if (deviceOpen == 0)
        hidDevice = hid->openPath(matchedPath.c_str());
    // When deviceOpen was already 1 no open is attempted, and the handle already held is checked
    // instead.
    if (!hidDevice) {
        traceLine("Open Device Fail!");
        // The error entry may be absent from the library table; asked with a null device, hidapi
        // gives its last global error.
        const wchar_t *libraryError = hid->error ? hid->error(nullptr) : nullptr;
        qDebug().noquote() << openFailureTrace(QString::fromStdString(matchedPath),
                                               libraryError ? QString::fromWCharArray(libraryError) : QString());
        return -1;
    }
    traceLine("Open Device Success!");
    vendorId = matchedVendor;
    productId = matchedProduct;
    // Affects reads made without a time-out; the receive thread's readTimeout calls pass their own
    // wait.
    hid->setNonblocking(hidDevice, 1);
    // Stored after the ids and the handle, so with the default sequentially consistent atomics a
    // thread that sees 1 also sees them.
    deviceOpen = 1;

    // A ReadVersion head without its checksum: the headset ignores it, but it is what the
    // headset expects to see first on a fresh connection.
    unsigned char priming[report::kBufferSize] = {0x4E, 0x30, 0x80, 0x18, 0x01, 0x00};
    // Written straight through the library: it neither moves the reply window nor logs, and its
    // result is ignored.
    hid->write(hidDevice, priming, report::kShortReportSize);

    usbHidSend_ReadVersion();
    return 0;
}

int usbHidWriteDevice(const unsigned char *report)
{
    if (!report) {
        writeDebugLog("*Usb Write", "fail222", kModule, __func__, __LINE__);
        return 2;
    }
    // The report-id byte picks the length; an id that requestLength does not know gives 0, which
    // returns 2 below.
    const int length = requestLength(report[report::kReportIdByte]);
    writeDebugLog("*Usb Write", "start", kModule, __func__, __LINE__);
    // Loaded once, so the check and the write use the same handle even if a close clears hidDevice
    // meanwhile.
    hid_device *device = hidDevice;
    const HidLibrary *hid = device ? hidLibrary() : nullptr;
    if (!device || !hid || length == 0) {
        writeDebugLog("*Usb Write", "fail222", kModule, __func__, __LINE__);
        return 2;
    }
    const int written = hid->write(device, report, static_cast<size_t>(length));
    if (written == report::kShortReportSize || written == report::kLongReportSize) {
        // Only a completed write moves the reply window, so failed sends leave usbHidReplyAwaited
        // as it was.
        lastRequestAt = Clock::now().time_since_epoch().count();
        writeDebugLog("*Usb Write", "success", kModule, __func__, __LINE__);
        return 0;
    }
    writeDebugLog("*Usb Write", "fail111", kModule, __func__, __LINE__);
    return 1;
}

bool usbHidReplyAwaited()
{
    // The stored value starts at the clock's minimum, so before any write the window has long
    // passed. Example: a write at t keeps this true until t + 1 s, and each later write moves that
    // end.
    const Clock::time_point written{Clock::duration(lastRequestAt.load())};
    return Clock::now() < written + kReplyWindow;
}

int usbHidReadDevice(hid_device *device, unsigned char *data, int length, int milliseconds)
{
    const HidLibrary *hid = hidLibrary();
    // Returns -1 itself for a null device or a missing library; otherwise readTimeout's own
    // result.
    if (!device || !hid)
        return -1;
    return hid->readTimeout(device, data, static_cast<size_t>(length), milliseconds);
}

void usbHidCloseDevice(MyThread *recvThread)
{
    // Cleared before the stop; stop() returns only after run() has left, so the handle is closed
    // while no read uses it.
    deviceOpen = 0;
    if (recvThread)
        recvThread->stop();
    // Cleared before closing, so nothing can pick up a handle that is being closed.
    hid_device *device = hidDevice.exchange(nullptr);
    if (device) {
        if (const HidLibrary *hid = hidLibrary())
            hid->close(device);
    }
    vendorId = 0;
    productId = 0;
}

void usbHidSend_ReadVersion()
{
    const int result = sendRequest(report::kShortRequestId, CmdReadVersion, nullptr, 0);
    traceSend(result, "[Send - ReadVersion::Device Not Open!]", "[Send - ReadVersion::Write Fail!]",
              "[Send - ReadVersion::Write Success!]");
}

// Callers start at attempt 0; the write-failure chain passes higher attempt numbers.
void usbHidSend_ReadAudio(int attempt)
{
    traceLine("***** Read Audio! *****");
    sendRetried(readAudioRequest, attempt);
}

void usbHidSend_ReadStatus(int attempt)
{
    sendRetried(readStatusRequest, attempt);
}

int usbHidSend_SetPEQ(int firstByte, int firstBand, int lastBand, int modeNumber,
                      const std::vector<int> &gains)
{
    const auto payload = buildPeqPayload(firstByte, firstBand, lastBand, modeNumber, gains);
    return sendRequest(report::kLongRequestId, CmdSetPEQ, payload.data(), static_cast<int>(payload.size()));
}

void usbHidSend_SetVol(int a, int b, int c, int d, int e)
{
    // The second byte is always zero; each argument keeps only its low byte, so 300 is sent as 44.
    const unsigned char payload[] = {static_cast<unsigned char>(a), 0x00,
                                     static_cast<unsigned char>(b), static_cast<unsigned char>(c),
                                     static_cast<unsigned char>(d), static_cast<unsigned char>(e)};
    const int result = sendRequest(report::kShortRequestId, CmdSetVol, payload, sizeof payload);
    traceSend(result, "[Send - SetVol::Device Not Open!]", "[Send - SetVol::Write Fail!]",
              "[Send - SetVol::Write Success!]");
}

void usbHidSend_SetAlgorithmSwitch(int firstByte, int switchA, int switchB, int switchC)
{
    writeDebugLog("Usb Hid send Switch", "start", kModule, __func__, __LINE__);
    // Bytes 1 and 3 are always zero; the other four keep only their low bytes.
    const unsigned char payload[] = {
        static_cast<unsigned char>(firstByte), 0x00,
        static_cast<unsigned char>(switchA),   0x00,
        static_cast<unsigned char>(switchB),   static_cast<unsigned char>(switchC)};
    const int result = sendRequest(report::kLongRequestId, CmdSetAlgorithmSwitch, payload, sizeof payload);
    traceSend(result, "[Send - SetSwitch::Device Not Open!]", "[Send - SetSwitch::Write Fail!]",
              "[Send - SetSwitch::Write Success!]");
    writeDebugLog("Usb Hid send Switch", QString("end(%1)").arg(result), kModule, __func__, __LINE__);
}

void usbHidSend_SpectrumSwitch(int on)
{
    // Only the low byte of on is sent.
    const unsigned char payload[] = {static_cast<unsigned char>(on)};
    const int result = sendRequest(report::kLongRequestId, CmdSpectrumSwitch, payload, sizeof payload);
    traceSend(result, "[Send - SpectrumSwitch::Device Not Open!]", "[Send - SpectrumSwitch::Write Fail!]",
              "[Send - SpectrumSwitch::Write Success!]");
}

void usbHidRecv_ReadVersion(const unsigned char *frame)
{
    std::array<unsigned char, report::kVersionSize> version{};
    const unsigned char kind = payloadByte(frame, 0);
    // Kinds 1 to 3 copy kVersionSize bytes starting just after the kind byte; any other kind
    // stores an all-zero version, and versionReceived is set in every case.
    if (kind == 0)
        traceLine("No Version.");
    else if (kind >= 1 && kind <= 3)
        std::copy(frame + report::kPayloadStart + 1, frame + report::kPayloadStart + 1 + report::kVersionSize,
                  version.begin());
    versionInfo.store(version);
    traceLine("[Recv - ReadVersion::Read Version Successful!]");
    versionReceived = 1;
}

void usbHidRecv_ReadAudio(const unsigned char *frame)
{
    // Reset before the rejection check, so even a rejecting reply stops the ReadAudio watchdog and
    // re-arms its count of ten.
    audioRetryCount = 0;
    audioReplySeen = 1;
    qDebug().noquote() << "Kelm Log:Audio 7.1 usbHidRecvStart" << productId.load();
    if (rejected(frame)) {
        traceLine("[Recv - ReadAudio::Error]");
        return;
    }
    // Payload byte 3 is stored whole.
    surroundSupported = payloadByte(frame, 3);
    qDebug().noquote() << "Kelm Log:Audio 7.1 End" << surroundSupported.load() << productId.load();
}

void usbHidRecv_SetPEQ(const unsigned char *frame)
{
    // The acknowledged bands are stored before the rejection check, so a rejecting reply also
    // updates them.
    peqAckFirstBand = payloadByte(frame, 1);
    peqAckLastBand = payloadByte(frame, 2);
    if (rejected(frame))
        traceLine("[Recv - usbHidRecv_SetPEQ::Error]");
}

void usbHidRecv_SetVol(const unsigned char *) {}

void usbHidRecv_SetAlgorithmSwitch(const unsigned char *frame)
{
    if (rejected(frame))
        traceLine("[Recv - usbHidRecv_SetAlgorithmSwitch::Error]");
}

void usbHidRecv_ReadStatus(const unsigned char *frame)
{
    // As with ReadAudio, a rejecting reply still stops the watchdog; only an accepted one replaces
    // the identity bytes.
    statusRetryCount = 0;
    statusReplySeen = 1;
    if (rejected(frame)) {
        traceLine("[Recv - usbHidRecv_ReadStatus::Error]");
        return;
    }
    // kIdentitySize bytes starting at payload byte 3.
    deviceIdBytes.store(frame + report::kPayloadStart + 3);
}

void usbHidRecv_SpectrumSwitch(const unsigned char *frame)
{
    // Each spectrum frame replaces all kSpectrumBandCount bands with the bytes from the payload
    // start.
    spectrumBands.store(frame + report::kPayloadStart);
}

int usbHidDispatchReply(const unsigned char *frame, int length)
{
    // An invalid frame reaches no handler and wakes nobody.
    if (!validateReply(frame, length))
        return NoReplySignal;
    // ReadVersion, SetVol and algorithm-switch replies update state without a code for the window;
    // an unknown command byte is dropped.
    switch (frame[report::kCommandByte]) {
    case CmdReadVersion:
        usbHidRecv_ReadVersion(frame);
        return NoReplySignal;
    case CmdReadAudio:
        usbHidRecv_ReadAudio(frame);
        return ReplyReadAudio;
    case CmdSetPEQ:
        usbHidRecv_SetPEQ(frame);
        return ReplySetPEQ;
    case CmdSetVol:
        usbHidRecv_SetVol(frame);
        return NoReplySignal;
    case CmdSetAlgorithmSwitch:
        usbHidRecv_SetAlgorithmSwitch(frame);
        return NoReplySignal;
    case CmdReadStatus:
        usbHidRecv_ReadStatus(frame);
        return ReplyReadStatus;
    case CmdSpectrumSwitch:
        usbHidRecv_SpectrumSwitch(frame);
        // This code is what tells the receive thread that the stream flows.
        return ReplySpectrumFrame;
    default:
        return NoReplySignal;
    }
}
