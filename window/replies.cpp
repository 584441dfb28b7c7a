// Reactions to the reply codes the receive thread signals.
#include "window/ToneTuningTool.h"

#include "device/UsbHidOperation.h"
#include "profiles/jsonfiles.h"

void ToneTuningTool::on_SLOTReadAudio(int iCmdType)
{
    switch (iCmdType) {
    case ReplyReadAudio:
        // A headset without 7.1 processing cannot stay on the surround tab (model 1 has its own).
        if (surroundSupported == 0 && m_headsetModel != 1)
            setTabWidgetIndex(1);
        break;
    case ReplySetPEQ:
        // Only a complete upload (its upper half acknowledged) switches the algorithm on.
        if (peqAckFirstBand == 5 && peqAckLastBand == 9) {
            // The microphone tab has no sound type of its own: a re-apply made there
            // switches to its upload's type. While the system sleeps no switch goes out;
            // the re-apply after the wake-up sends it.
            int soundMode = m_soundMode == 3 ? m_reapplySoundMode : m_soundMode;
            m_reapplySoundMode = 0;
            if (m_sleepHold)
                soundMode = 0;
            if (soundMode == 2) {
                if (m_headsetModel == 1)
                    usbHidSend_SetAlgorithmSwitch(1, 0, 0, 1);
                else
                    usbHidSend_SetAlgorithmSwitch(1, 1, 0, 0);
            } else if (soundMode == 1) {
                usbHidSend_SetAlgorithmSwitch(1, 0, 0, 1);
            }
            peqAckFirstBand = 0;
            peqAckLastBand = 0;
        }
        break;
    case ReplyReadStatus: {
        const auto identity = deviceIdBytes.load();
        m_uuidText = bytesToHex(identity.data(), int(identity.size()));
        break;
    }
    case ReplySpectrumFrame:
    case SpectrumPace:
        onSpectrumSignal(iCmdType);
        break;
    default:
        break;
    }
}
