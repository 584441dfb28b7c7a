#include "window/ToneTuningTool.h"

#include "profiles/userfolder.h"

#include <QMessageBox>

void ToneTuningTool::initFilePath()
{
    checkUserFolder([] {
        QMessageBox box(QMessageBox::Warning, "warning", "No Execution Permission!", QMessageBox::Ok);
        // Nothing waits for the answer, so scripting commands go on while it is open.
        box.setProperty(kCommandsGoOnProperty, true);
        box.exec();
    });
}
