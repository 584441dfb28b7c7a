// The installed program and what surrounds it: the layout `cmake --install` produces and
// the program finding its files through the bin/ link, the udev rule, the icons, and the
// metainfo's links to the desktop entry and the screenshots in docs/.

#include "common/testmain.h"
#include "udevrules.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

// The rule file's name, used for both the source copy under packaging/ and the installed copy. Its
// leading number also sets its place among the rule files, which udevRuleRunsBeforeTheSeatRules
// checks by comparing names as strings.
const QString kRuleFile = "70-tonetuningtool.rules";
// The hicolor sizes of the program's icon: 16 to 64 as the window icon holds them, 128 and
// 256 from the large desktop icon.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Empty when TTT_SOURCE_DIR is not set. initTestCase stops in that case, so the other tests can
// build paths on it.
QString sourceDir()
{
    return qEnvironmentVariable("TTT_SOURCE_DIR");
}

// A file that cannot be opened reads as an empty string rather than failing here, so a missing
// rule file or wire log fails later, in the caller's checks on the text.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The headset's hidraw node and its parents as sysfs shows them.
struct HeadsetChain {
    // Only the USB device carries the vendor and product attributes. A rule matching them from the
    // hidraw or input node must follow the parent pointers up to here, and the nullptr parent ends
    // the chain.
    UdevDevice usbDevice{"usb", "1-2", "usb", {{"idVendor", "3508"}, {"idProduct", "4151"}}, nullptr};
    UdevDevice usbInterface{"usb", "1-2:1.3", "usbhid", {{"bInterfaceNumber", "03"}}, &usbDevice};
    UdevDevice hidDevice{"hid", "0003:3508:4151.0007", "hid-generic", {}, &usbInterface};
    // The hidraw and input nodes share the same HID parent, so they see the same vendor and
    // product. Only their subsystem tells them apart.
    UdevDevice hidraw{"hidraw", "hidraw3", "", {{"dev", "241:3"}}, &hidDevice};
    UdevDevice input{"input", "event12", "", {}, &hidDevice};
};

// The link's text as stored, which QFileInfo only shows resolved.
QString rawLinkTarget(const QString &path)
{
    // readlink adds no terminating zero, so the text is built from the returned length. A longer
    // target is cut to the buffer's 4096 bytes.
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // A negative length, for a path that is not a link or does not exist, gives an empty string,
    // which the caller rejects.
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(length)));
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden and System make dot files and special files count too, so a stray file of any kind
    // shows up in the comparison. Folders themselves are never listed, only the files in them.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorted so that the comparison with a fixed list does not depend on the order the file system
    // returns.
    files.sort();
    return files;
}

} // namespace

class PackagingTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all the tests and installs the build into a new prefix below the temporary
    // folder, so every installed-tree test looks at the same tree.
    void initTestCase()
    {
        QVERIFY(!sourceDir().isEmpty());
        QVERIFY(m_root.isValid());
        m_prefix = m_root.filePath("prefix");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(TTT_CMAKE_COMMAND, {"--install", TTT_BUILD_DIR, "--prefix", m_prefix});
        // Waits up to 120 seconds, and a timeout stops the whole test case. Because the channels
        // are merged, the failure message shows the install's combined output.
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
    }

    // ---------------------------------------------------------------- udev rule

    void udevRuleParses()
    {
        const UdevParseResult parsed = parseUdevRules(readText(sourceDir() + "/packaging/" + kRuleFile));
        QVERIFY2(parsed.errors.isEmpty(), qPrintable(parsed.errors.join("\n")));
        QVERIFY(!parsed.rules.isEmpty());
    }

    // The parse check above is only worth something if it sees the usual slips.
    void udevParseCheckCatchesSlips_data()
    {
        QTest::addColumn<QString>("line");
        // Each row holds one rule line with one slip. The row passes only if the parser reports at
        // least one error for that line.
        QTest::newRow("ATTRS without an attribute") << R"(SUBSYSTEM=="hidraw", ATTRS=="3508", TAG+="uaccess")";
        QTest::newRow("assignment used as a match") << R"(SUBSYSTEM="hidraw", TAG+="uaccess")";
        QTest::newRow("value without quotes") << R"(SUBSYSTEM==hidraw, TAG+="uaccess")";
        QTest::newRow("misspelt key") << R"(SUBSYTEM=="hidraw", TAG+="uaccess")";
        QTest::newRow("matches but assigns nothing") << R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="3508")";
    }
    void udevParseCheckCatchesSlips()
    {
        QFETCH(QString, line);
        QVERIFY(!parseUdevRules(line).errors.isEmpty());
    }

    void udevRuleGivesTheSeatUserTheHeadsetOnly_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("uaccess");
        // Only this row expects the tag. The rows below change the product, the vendor or the
        // node, and each must be left without uaccess.
        QTest::newRow("the headset's hidraw node") << "hidraw" << "3508" << "4151" << true;
        QTest::newRow("another product of the vendor") << "hidraw" << "3508" << "4152" << false;
        QTest::newRow("another vendor's product 4151") << "hidraw" << "046d" << "4151" << false;
        QTest::newRow("the headset's USB device node") << "usb" << "3508" << "4151" << false;
        QTest::newRow("the headset's input node") << "input" << "3508" << "4151" << false;
    }
    void udevRuleGivesTheSeatUserTheHeadsetOnly()
    {
        QFETCH(QString, device);
        QFETCH(QString, vendor);
        QFETCH(QString, product);
        QFETCH(bool, uaccess);
        HeadsetChain chain;
        // The row's vendor and product replace the USB device's attributes. The other nodes stay
        // as declared and reach these values only through their parents.
        chain.usbDevice.attributes = {{"idVendor", vendor}, {"idProduct", product}};
        // Any device name other than hidraw or input selects the USB device itself.
        const UdevDevice &target = device == "hidraw" ? chain.hidraw : device == "input" ? chain.input : chain.usbDevice;
        const UdevParseResult parsed = parseUdevRules(readText(sourceDir() + "/packaging/" + kRuleFile));
        QStringList unsupported;
        const QSet<QString> tags = udevTagsFor(parsed.rules, target, &unsupported);
        // udevTagsFor lists the keys it could not evaluate. Any such key fails the row, because a
        // verdict that skipped a match would not show what udev does.
        QVERIFY2(unsupported.isEmpty(), qPrintable("keys the check cannot evaluate: " + unsupported.join(", ")));
        QCOMPARE(tags.contains("uaccess"), uaccess);
    }

    // The tag only turns into access for the user if 73-seat-late.rules sees it.
    void udevRuleRunsBeforeTheSeatRules()
    {
        QVERIFY(QFileInfo::exists(sourceDir() + "/packaging/" + kRuleFile));
        // A plain string comparison: at the second character '0' sorts before '3', so "70-" comes
        // before "73-". The check relies on the rule files running in name order.
        QVERIFY(kRuleFile < QString("73-seat-late.rules"));
    }

    // ---------------------------------------------------------------- installed tree

    // The program reads every .json below its folder: nothing but its own files may be there.
    void programFolderHoldsTheProgramAndItsFilesOnly()
    {
        // TTT_INSTALL_PROGRAM_DIR is joined to "/" as adjacent string literals, so it must expand
        // to a string literal.
        const QString folder = m_prefix + "/" TTT_INSTALL_PROGRAM_DIR;
        // The list must match exactly. An extra file, such as another .json, fails the test just
        // as a missing one does.
        QCOMPARE(filesBelow(folder), QStringList({"DefaultFile/VID-3508&PID-4151.json", "ToneTuningTool",
                                                  "ToneTuningTool-media.so", "ToneTuningTool-pulse.so",
                                                  "audio/test.wav", "font/SourceHanSansCN-Normal.ttf"}));
        QVERIFY(QFileInfo(folder + "/ToneTuningTool").isExecutable());
    }

    void binLinkIsRelativeAndReachesTheProgram()
    {
        const QFileInfo link(m_prefix + "/bin/ToneTuningTool");
        QVERIFY(link.isSymLink());
        const QString target = rawLinkTarget(link.filePath());
        QVERIFY(!target.isEmpty());
        QVERIFY2(QDir::isRelativePath(target), "an absolute link breaks when the tree is unpacked elsewhere");
        // canonicalFilePath resolves the link, so both sides name the same real file only if the
        // relative target leads to the installed program.
        QCOMPARE(link.canonicalFilePath(),
                 QFileInfo(m_prefix + "/" TTT_INSTALL_PROGRAM_DIR "/ToneTuningTool").canonicalFilePath());
    }

    void desktopIntegrationPointsAtInstalledFiles()
    {
        QSettings entry(m_prefix + "/share/applications/ToneTuningTool.desktop", QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        // Keeps only the first word of Exec, the command without its arguments. It is looked up
        // under bin/, so it must be the link's name.
        const QString exec = entry.value("Exec").toString().section(' ', 0, 0);
        const QString icon = entry.value("Icon").toString();
        QVERIFY(QFileInfo(m_prefix + "/bin/" + exec).isExecutable());
        for (int size : kIconSizes) {
            // For size 48, this gives prefix/share/icons/hicolor/48x48/apps/ followed by the Icon
            // value and ".png".
            const QString file = QString("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(m_prefix).arg(size).arg(icon);
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        }
        QVERIFY(QFileInfo::exists(m_prefix + "/" TTT_INSTALL_UDEV_RULES_DIR "/" + kRuleFile));
        QVERIFY(QFileInfo::exists(m_prefix + "/share/metainfo/" TTT_APPSTREAM_ID ".metainfo.xml"));
        QVERIFY(QFileInfo::exists(m_prefix + "/share/man/man1/ToneTuningTool.1.gz"));
        // bash-completion loads it by the command's name when the command is first completed.
        QVERIFY(QFileInfo::exists(m_prefix + "/share/bash-completion/completions/ToneTuningTool"));
    }

    // The manual page names the paths of the install it came with, whatever prefix the
    // build was configured for.
    void manualPageNamesTheInstalledPaths()
    {
        QProcess zcat;
        // zcat is found through PATH. The page is read from the installed, compressed copy, not
        // from the source.
        zcat.start("zcat", {m_prefix + "/share/man/man1/ToneTuningTool.1.gz"});
        QVERIFY(zcat.waitForFinished(30000));
        QCOMPARE(zcat.exitCode(), 0);
        const QString page = QString::fromUtf8(zcat.readAllStandardOutput());
        // The program folder must appear after ".I" with its trailing slash and end the line.
        QVERIFY2(page.contains(".I " + m_prefix + "/" TTT_INSTALL_PROGRAM_DIR "/\n"), qPrintable(page));
        // In the page source the hyphen is written "\-", which is "\\-" in the C++ literal.
        QVERIFY2(page.contains(".I " + m_prefix + "/" + QString(TTT_INSTALL_UDEV_RULES_DIR) +
                               "/70\\-tonetuningtool.rules"),
                 qPrintable(page));
        // The page must contain no '@' at all and must not name /usr/local, only the test's own
        // prefix.
        QVERIFY(!page.contains("@"));
        QVERIFY(!page.contains("/usr/local"));
    }

    // Qt takes applicationDirPath() from /proc/self/exe, which names the real file, so a
    // start through bin/ToneTuningTool still finds the preset file: only then does the
    // program open the headset, and the emulator sees requests on the wire.
    void programStartedThroughTheLinkFindsItsPresets()
    {
        QTemporaryDir run;
        const QString wire = run.filePath("wire.log");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every folder the program might write to points into the temporary folder, so the run
        // leaves nothing in the real user's files.
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"})
            env.insert(var, run.path());
        env.insert("XDG_RUNTIME_DIR", run.path());
        env.insert("HEADSET_EMULATOR_WIRE_LOG", wire);
        env.insert("HEADSET_EMULATOR_CONTROL", run.filePath("control.sock"));
        // The offscreen platform lets the window start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(m_prefix + "/bin/ToneTuningTool", QStringList());
        QVERIFY(program.waitForStarted());
        // Polls for up to 30 seconds. The wait ends when the wire log shows a " OUT " line or when
        // the program has exited.
        QTRY_VERIFY_WITH_TIMEOUT(readText(wire).contains(" OUT ") || program.state() == QProcess::NotRunning, 30000);
        // Output is read only from a program that already exited, and it serves as the failure
        // message. A program still running is killed below.
        const QByteArray output = program.state() == QProcess::NotRunning ? program.readAll() : QByteArray();
        program.kill();
        program.waitForFinished();
        // Reads the log again after the kill, so the verdict comes from the log and not from which
        // condition ended the wait.
        QVERIFY2(readText(wire).contains(" OUT "), output.constData());
    }

    void iconsAreDrawnAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : kIconSizes)
            QTest::addRow("%dx%d", size, size) << size;
    }
    void iconsAreDrawnAtEverySize()
    {
        QFETCH(int, size);
        // Reads the icons from the packaging build folder, not from the installed prefix.
        const QImage icon(QString("%1/hicolor/%2x%2/apps/ToneTuningTool.png").arg(TTT_PACKAGING_BUILD_DIR).arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // Not blank: the corners are (nearly) transparent and the middle is painted.
        QVERIFY(qAlpha(icon.pixel(0, 0)) < 32);
        // For size 16 the middle pixel is (8, 8). Its alpha must be above 200, while the corner's
        // must stay below 32.
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) > 200);
    }

    // ---------------------------------------------------------------- metainfo

    void metainfoNamesTheDesktopEntryAndShippedScreenshots()
    {
        QFile file(QString(TTT_PACKAGING_BUILD_DIR) + "/" TTT_APPSTREAM_ID ".metainfo.xml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList launchables, images;
        QString home;
        // readElementText reads on to the matching end element, so the loop moves on after each
        // element it takes.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("launchable"))
                launchables << xml.readElementText();
            else if (xml.name() == QLatin1String("image"))
                images << xml.readElementText();
            else if (xml.name() == QLatin1String("url") && xml.attributes().value("type") == QLatin1String("homepage"))
                home = xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(launchables, QStringList({"ToneTuningTool.desktop"}));
        // The single launchable must name a desktop file present under packaging/ in the source
        // tree.
        QVERIFY(QFileInfo::exists(sourceDir() + "/packaging/" + launchables.first()));
        QVERIFY(!home.isEmpty());
        QVERIFY(!images.isEmpty());
        for (const QString &image : images) {
            QVERIFY2(image.startsWith(home + "/docs/"), qPrintable(image));
            // If the homepage is H and an image is H/docs/a.png, mid(home.size()) keeps
            // "/docs/a.png" with its leading slash. That is appended to the source folder.
            const QString shipped = sourceDir() + image.mid(home.size());
            QVERIFY2(!QImage(shipped).isNull(), qPrintable("not in the source tree: " + shipped));
        }
    }

private:
    // The install prefix lives below this folder, which is removed when the test object is
    // destroyed.
    QTemporaryDir m_root;
    QString m_prefix;
};

TTT_TEST_MAIN(PackagingTest)
#include "test_packaging.moc"
