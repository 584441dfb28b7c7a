/*
 * Turns a single local file dropped onto the window into a custom mode of the current tab's sound
 * type. An event filter on the window accepts drags that carry exactly one local file and, after
 * the drop has finished, reads it as an equaliser file. It then builds an Import script command
 * named after the file and runs it through executeCommand with the window's HeadsetControl, so the
 * command's own checks apply. Any refusal, whether raised here or returned as an error line of the
 * answer, appears in a warning box.
 */
#include "window/filedrop.h"

#include "window/ToneTuningTool.h"

#include "app/headsetcontrol.h"
#include "app/scriptexecutor.h"
#include "app/scriptprotocol.h"
#include "profiles/eqfile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace
{

// Any non-local URL empties the whole list, so a drag that mixes a local file with a web link is
// refused rather than reduced to its local part. Null mime data or data without URLs also gives an
// empty list.
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

class EqualiserDrop : public QObject
{
  public:
    // The window is the parent, so it owns the filter and deletes it with itself; only the
    // window's events reach it because it is installed there.
    EqualiserDrop(ToneTuningTool &window, HeadsetControl &control) : QObject(&window), w(window), m_control(control)
    {
        w.setAcceptDrops(true);
        w.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events of any other watched object pass on untouched.
        if (watched != &w)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            // Enter and move are judged alike, so the cursor shows a possible drop anywhere over
            // the window; returning true keeps the window's own drag handling out.
            if (localFiles(drag->mimeData()).size() == 1)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QStringList files = localFiles(drop->mimeData());
            if (files.size() != 1) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // After the drop is over: the file manager that dragged it waits for its end,
            // and a message box must not hold it up.
            const QString file = files.first();
            // The path is captured by value, and with the filter as the timer's context the call
            // is skipped if the filter is destroyed first.
            QTimer::singleShot(0, this, [this, file] { import(file); });
            return true;
        }
        default:
            return false;
        }
    }

  private:
    void import(const QString &file)
    {
        const QString refusal = carryOut(file);
        // An empty refusal means the mode was added, and nothing is shown.
        if (refusal.isEmpty())
            return;
        QMessageBox box(QMessageBox::Warning, "warning", refusal, QMessageBox::Ok, &w);
        box.exec();
    }

    // Empty when the mode was added; otherwise why not.
    QString carryOut(const QString &file)
    {
        // Only the Stereo and Surround tabs map to a sound type; any other tab, such as the
        // microphone's, is refused before the file is read.
        const int tab = w.ui.tabWidget->currentIndex();
        if (tab != Stereo && tab != Surround)
            return "An equaliser file becomes a stereo or 7.1 surround mode: drop it on the tab of its sound type.";
        const eqfile::Import import = eqfile::readEqFile(file);
        // A file that cannot be read or converted gives the reader's own error text as the
        // refusal.
        if (!import.ok)
            return import.error;
        ScriptCommand command;
        command.kind = ScriptCommand::Import;
        command.modeName = eqfile::modeNameOf(file);
        command.modeType = tab == Stereo ? scriptnames::kStereo : scriptnames::kSurround;
        command.bands = import.conversion.gains;
        if (command.modeName.isEmpty())
            return file + ": the file's name gives no mode name";
        // The same steps and refusals as the command's.
        const QList<QByteArray> answer = executeCommand(command, m_control).split('\n');
        // The first Error line's text becomes the refusal; other lines are ignored, so an answer
        // without an Error line counts as success.
        for (const QByteArray &line : answer) {
            const scriptprotocol::AnswerLine parsed = scriptprotocol::parseAnswerLine(line);
            if (parsed.kind == scriptprotocol::AnswerLine::Error)
                return parsed.text;
        }
        return QString();
    }

    ToneTuningTool &w;
    HeadsetControl &m_control;
};

} // namespace

void acceptEqualiserDrops(ToneTuningTool &window, HeadsetControl &control)
{
    // The pointer is not kept: the window, as the filter's parent, owns it.
    new EqualiserDrop(window, control);
}
