/*
 * Checks how WriteReadJson keeps the settings file. It covers which currentMode record a headset
 * restores, and which record a newly applied mode overwrites or appends. It also covers custom
 * modes kept apart per headset identity, renaming and removal with index renumbering, what happens
 * to mode objects handed in, the separate applied copy, app mode rules and a held mode. Each test
 * writes a preset file and, when needed, a settings file, builds a store over them and selects a
 * headset with setCurrentDevice(pid, identity). It then acts and reads the file back through the
 * fx helpers, often building a second store to prove what a fresh start reads.
 */
#include "profilestest.h"

#include "fixtures.h"
#include "profiles/WriteReadJson.h"
#include "profiles/jsonfiles.h"

#include <QtTest>

namespace
{

// One currentMode entry, naming the mode uuid a headset (identity plus product id) last applied.
// The vendor id is always "3508", and the pid is a string so a test can write forms such as
// "0x4151".
QJsonObject record(const QString &deviceUuid, const QString &pid, const QString &modeUuid)
{
    return QJsonObject{{"deviceUuid", deviceUuid}, {"vid", "3508"}, {"pid", pid}, {"uuid", modeUuid}};
}

// One customizeMode entry holding the custom modes of one headset; the pid defaults to 4151, the
// model these tests give preset data.
QJsonObject customDevice(const QString &deviceUuid, const QJsonArray &modes, const QString &pid = "4151")
{
    return QJsonObject{{"deviceUuid", deviceUuid}, {"vid", "3508"}, {"pid", pid}, {"modes", modes}};
}

// Turns fx::modeObject into a stored custom mode by adding customizeType 1 and the button position
// index; without values it gets ten flat bands.
QJsonObject customModeObject(const QString &name, int type, int index, const QString &uuid,
                             const std::vector<int> &values = std::vector<int>(10, 0))
{
    QJsonObject mode = fx::modeObject(name, type, uuid, values);
    mode.insert("customizeType", 1);
    mode.insert("index", index);
    return mode;
}

void writeConfig(const QJsonArray &records, const QJsonArray &devices = {})
{
    // QVERIFY returns from this helper on failure, so the calling test carries on but is already
    // marked failed.
    QVERIFY(fx::writeBytes(fx::configPath(),
                           fx::toBytes({{"currentMode", records}, {"customizeMode", devices}})));
}

ModeData *stored(const WriteReadJson &store, int type, const QString &name)
{
    // The pointers in the returned map are the store's own objects. Tests can change a mode
    // through them and compare them by address with later lookups; a missing name gives nullptr.
    const auto modes = store.getCustomizeModes(type);
    const auto found = modes.find(name);
    return found == modes.end() ? nullptr : found->second;
}

// name -> index of the current headset's custom modes of a type.
QMap<QString, int> indexes(const WriteReadJson &store, int type)
{
    // QMap orders by name, so comparisons do not depend on the order the store keeps its modes in.
    QMap<QString, int> result;
    for (const auto &entry : store.getCustomizeModes(type))
        result.insert(entry.first, entry.second->index);
    return result;
}

// Uuids of the fixture presets; in these tests getStereoPreset(0) is Pop, getStereoPreset(3) is
// Jazz and getSurroundPreset(1) is FPS.
const QString kPop = fx::presetUuid(Stereo, "Pop");
const QString kJazz = fx::presetUuid(Stereo, "Jazz");
const QString kClassic = fx::presetUuid(Stereo, "Classic");
const QString kMoba = fx::presetUuid(Surround, "MOBA");
const QString kFps = fx::presetUuid(Surround, "FPS");

} // namespace

void ProfilesTest::firstAppliedModeCreatesFile()
{
    writePreset("DefaultFile/VID-3508&PID-4151.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "001ab2ff");
    QVERIFY(!QFile::exists(fx::configPath())); // nothing to restore, nothing saved

    // Applying the fourth stereo preset, Jazz, is the first save: one record for this headset and
    // no custom devices.
    store->setCurrentMode(store->getStereoPreset(3));
    QCOMPARE(fx::savedRecords(), QJsonArray{record("001ab2ff", "4151", kJazz)});
    QCOMPARE(fx::savedDevices(), QJsonArray());
}

void ProfilesTest::exampleFileAfterOneStereoAdd()
{
    writePreset("DefaultFile/VID-3508&PID-4151.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    // bytesToHex turns these four bytes into "001ab2ff", two lower-case digits per byte, the
    // identity form the records use.
    const unsigned char identity[] = {0x00, 0x1a, 0xb2, 0xff};
    store->setCurrentDevice(0x4151, bytesToHex(identity, 4));

    // What the stereo add button does: store the new mode, then apply it.
    const QString uuid = "{0b1c7a52-5d3e-4f7a-9d2c-1e2f3a4b5c6d}";
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, uuid)));
    // Inserting has already written the mode under customizeMode; applying it adds the record
    // naming its uuid.
    store->setCurrentMode(stored(*store, Stereo, "Mode01"));

    // The exact bytes have keys in alphabetical order, four-space indentation and a final newline,
    // as QJsonDocument's indented output gives; the parameter list holds the ten bands.
    const QByteArray expected = "{\n"
                                "    \"currentMode\": [\n"
                                "        {\n"
                                "            \"deviceUuid\": \"001ab2ff\",\n"
                                "            \"pid\": \"4151\",\n"
                                "            \"uuid\": \"" +
                                uuid.toUtf8() +
                                "\",\n"
                                "            \"vid\": \"3508\"\n"
                                "        }\n"
                                "    ],\n"
                                "    \"customizeMode\": [\n"
                                "        {\n"
                                "            \"deviceUuid\": \"001ab2ff\",\n"
                                "            \"modes\": [\n"
                                "                {\n"
                                "                    \"algorithm\": \"Stereo\",\n"
                                "                    \"customizeType\": 1,\n"
                                "                    \"index\": 0,\n"
                                "                    \"name\": \"Mode01\",\n"
                                "                    \"parameter\": [\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0,\n"
                                "                        0\n"
                                "                    ],\n"
                                "                    \"type\": 1,\n"
                                "                    \"uuid\": \"" +
                                uuid.toUtf8() +
                                "\"\n"
                                "                }\n"
                                "            ],\n"
                                "            \"pid\": \"4151\",\n"
                                "            \"vid\": \"3508\"\n"
                                "        }\n"
                                "    ]\n"
                                "}\n";
    QCOMPARE(fx::readBytes(fx::configPath()), expected);

    // A fresh start reads it back: the headset gets its mode again.
    const auto again = makeStore();
    // Restoring happens inside setCurrentDevice; customizeType 1 shows the custom mode was found,
    // not a preset.
    again->setCurrentDevice(0x4151, "001ab2ff");
    QVERIFY(again->getCurrentMode());
    QCOMPARE(again->getCurrentMode()->uuid, uuid);
    QCOMPARE(again->getCurrentMode()->customizeType, 1);
    // Reading back writes nothing new: the file stays byte for byte the same.
    QCOMPARE(fx::readBytes(fx::configPath()), expected);
}

void ProfilesTest::storeAndRestoreMatching_data()
{
    QTest::addColumn<QJsonArray>("records");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("restored"); // uuid of the mode restored, empty for none
    QTest::addColumn<QJsonArray>("after"); // the records after Jazz is applied

    // own matches by identity and pid, anonymous has an empty identity, other is another headset
    // of this model, and otherModel carries this identity on pid 9999.
    const QJsonObject own = record("aaaaaaaa", "4151", kPop);
    const QJsonObject anonymous = record("", "4151", kClassic);
    const QJsonObject other = record("bbbbbbbb", "4151", kMoba);
    const QJsonObject otherModel = record("aaaaaaaa", "9999", kFps);
    // Copies a record with only its uuid changed to Jazz, the mode every row applies.
    const auto jazz = [](QJsonObject r) {
        r.insert("uuid", kJazz);
        return r;
    };

    // With a known identity, only a record with the same identity and product id is restored, and
    // applying overwrites it in place. With no match nothing is restored, and a new record is
    // appended at the end.
    QTest::newRow("identity known, own record after another model's")
        << QJsonArray{otherModel, own} << "aaaaaaaa" << kPop << QJsonArray{otherModel, jazz(own)};
    QTest::newRow("identity known, own record with 0x pid")
        << QJsonArray{record("aaaaaaaa", "0x4151", kPop)} << "aaaaaaaa" << kPop
        << QJsonArray{record("aaaaaaaa", "0x4151", kJazz)};
    QTest::newRow("identity known, only a record without identity")
        << QJsonArray{anonymous} << "aaaaaaaa"
        << "" << QJsonArray{anonymous, record("aaaaaaaa", "4151", kJazz)};
    QTest::newRow("identity known, only another headset's record")
        << QJsonArray{other} << "aaaaaaaa"
        << "" << QJsonArray{other, record("aaaaaaaa", "4151", kJazz)};
    QTest::newRow("identity known, same identity on another model")
        << QJsonArray{otherModel} << "aaaaaaaa"
        << "" << QJsonArray{otherModel, record("aaaaaaaa", "4151", kJazz)};
    // Restoring takes the record without identity, storing the first of the product.
    QTest::newRow("identity empty, identified record first")
        << QJsonArray{own, anonymous} << "" << kClassic << QJsonArray{jazz(own), anonymous};
    // With no identity, a record naming another headset is not restored, yet as the first of this
    // product it is the one Jazz overwrites. With no record at all, an anonymous one is added.
    QTest::newRow("identity empty, only an identified record") << QJsonArray{other} << ""
                                                               << "" << QJsonArray{jazz(other)};
    QTest::newRow("identity empty, no record") << QJsonArray{} << ""
                                               << "" << QJsonArray{record("", "4151", kJazz)};
}

void ProfilesTest::storeAndRestoreMatching()
{
    QFETCH(QJsonArray, records);
    QFETCH(QString, identity);
    QFETCH(QString, restored);
    QFETCH(QJsonArray, after);
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    writeConfig(records);

    const auto store = makeStore();
    store->setCurrentDevice(0x4151, identity);
    // A null current mode is compared as an empty uuid, matching rows that expect none.
    QCOMPARE(store->getCurrentMode() ? store->getCurrentMode()->uuid : QString(), restored);
    // Jazz is applied in every row, so each after list differs from records only in the
    // overwritten or appended entry.
    store->setCurrentMode(store->getStereoPreset(3));
    QCOMPARE(fx::savedRecords(), after);
}

void ProfilesTest::restoreSearchOrderAndDeletedMode()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    // Custom modes reusing preset uuids show which collection is searched first.
    const QJsonArray modes{customModeObject("Mine", Stereo, 0, "{mine}"),
                           customModeObject("Clash", Surround, 0, kPop),
                           customModeObject("Clash2", Stereo, 1, kMoba)};
    // All three headsets get the same custom list, so each record meets the same clashes. kPop is
    // both a stereo preset and the custom surround Clash, and kMoba is both a surround preset and
    // the custom stereo Clash2.
    writeConfig(
        {record("aaaaaaaa", "4151", kPop), record("bbbbbbbb", "4151", kMoba),
         record("cccccccc", "4151", "{mine}")},
        {customDevice("aaaaaaaa", modes), customDevice("bbbbbbbb", modes), customDevice("cccccccc", modes)});
    const auto store = makeStore();

    store->setCurrentDevice(0x4151, "aaaaaaaa"); // custom surround before stereo presets
    QCOMPARE(store->getCurrentMode()->name, QString("Clash"));
    QCOMPARE(store->getCurrentMode()->customizeType, 1);
    store->setCurrentDevice(0x4151, "bbbbbbbb"); // surround presets before custom stereo
    QCOMPARE(store->getCurrentMode()->name, QString("MOBA"));
    // customizeType 0 marks a preset, 1 a custom mode.
    QCOMPARE(store->getCurrentMode()->customizeType, 0);

    store->setCurrentDevice(0x4151, "cccccccc");
    QCOMPARE(store->getCurrentMode()->name, QString("Mine"));
    store->removeCustomizeMode(stored(*store, Stereo, "Mine"));
    QCOMPARE(store->getCurrentMode()->name, QString("Mine")); // the applied copy outlives the mode
    // Dropping the device clears both the applied copy and the custom device it belonged to.
    store->clearCurrentDevice();
    QVERIFY(!store->getCurrentMode());
    QVERIFY(!store->getCustomizeDevice());
    store->setCurrentDevice(0x4151, "cccccccc");
    QVERIFY(!store->getCurrentMode()); // its record names a deleted mode
    // A fresh store reads what the removal saved, so the deleted mode is gone from disk too and
    // the record still matches nothing.
    const auto reread = makeStore();
    reread->setCurrentDevice(0x4151, "cccccccc");
    QVERIFY(!reread->getCurrentMode());
}

void ProfilesTest::twoHeadsetsOfOneModelKeptApart()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    // Used first before it reported its identity, then identified.
    store->setCurrentDevice(0x4151, "");
    // Pop applied with no identity yet creates an anonymous record; identifying later does not
    // take it over, and a second record is appended for aaaaaaaa.
    store->setCurrentMode(store->getStereoPreset(0));
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{a1}")));
    store->setCurrentMode(stored(*store, Stereo, "Mode01"));
    store->setCurrentDevice(0x4151, "bbbbbbbb");
    // Custom modes are filed per identity: bbbbbbbb starts empty and may reuse the name Mode01,
    // once for each type.
    QVERIFY(store->getCustomizeModes(Stereo).empty());
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{b1}")));
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Surround, 0, "{b2}")));
    store->setCurrentMode(stored(*store, Surround, "Mode01"));

    QCOMPARE(fx::savedRecords(), (QJsonArray{record("", "4151", kPop), record("aaaaaaaa", "4151", "{a1}"),
                                             record("bbbbbbbb", "4151", "{b2}")}));
    const QJsonArray devices = fx::savedDevices();
    // The anonymous headset never stored a custom mode, so only two devices are saved.
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].toObject().value("deviceUuid").toString(), QString("aaaaaaaa"));
    QCOMPARE(devices[0].toObject().value("modes").toArray().size(), 1);
    // Stereo modes first, then surround ones.
    const QJsonArray bModes = devices[1].toObject().value("modes").toArray();
    QCOMPARE(bModes.size(), 2);
    QCOMPARE(bModes[0].toObject().value("uuid").toString(), QString("{b1}"));
    QCOMPARE(bModes[1].toObject().value("uuid").toString(), QString("{b2}"));

    // Switching back restores aaaaaaaa's own Mode01 and record, not bbbbbbbb's mode of the same
    // name.
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    QCOMPARE(stored(*store, Stereo, "Mode01")->uuid, QString("{a1}"));
    QCOMPARE(store->getCurrentMode()->uuid, QString("{a1}"));
}

void ProfilesTest::removeRenumbersIndexes()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    // Four stereo modes at positions 0 to 3 with uuids "0" to "3", plus one surround mode at
    // position 3 to show each type is numbered apart.
    for (int i = 0; i < 4; ++i)
        QVERIFY(store->insertCustomizeMode(
            fx::customMode(QString("Mode0%1").arg(i + 1), Stereo, i, QString::number(i))));
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode09", Surround, 3, "s")));

    // Removing position 1 shifts every later stereo mode down by one: Mode03 goes from 2 to 1,
    // Mode04 from 3 to 2.
    store->removeCustomizeMode(stored(*store, Stereo, "Mode02"));
    const QMap<QString, int> expected{{"Mode01", 0}, {"Mode03", 1}, {"Mode04", 2}};
    QCOMPARE(indexes(*store, Stereo), expected);
    QCOMPARE(indexes(*store, Surround), (QMap<QString, int>{{"Mode09", 3}})); // other type untouched

    // The renumbering is saved: a fresh store reads the same positions.
    const auto reread = makeStore();
    reread->setCurrentDevice(0x4151, "aaaaaaaa");
    QCOMPARE(indexes(*reread, Stereo), expected);

    // Removing the last position leaves the others as they are.
    store->removeCustomizeMode(stored(*store, Stereo, "Mode04"));
    QCOMPARE(indexes(*store, Stereo), (QMap<QString, int>{{"Mode01", 0}, {"Mode03", 1}}));
}

void ProfilesTest::renameRefilesWithoutSaving()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{1}")));
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode02", Stereo, 1, "{2}")));
    // The inserts have already saved the file; this snapshot shows that renaming alone writes
    // nothing.
    const QByteArray before = fx::readBytes(fx::configPath());

    // The mode is renamed first, then renameCustomizeMode gets its old name so it can refile the
    // map entry under the new one.
    ModeData *mode = stored(*store, Stereo, "Mode01");
    mode->name = "Bass";
    store->renameCustomizeMode("Mode01", mode);
    QCOMPARE(stored(*store, Stereo, "Bass"), mode);
    QVERIFY(!stored(*store, Stereo, "Mode01"));
    QCOMPARE(fx::readBytes(fx::configPath()), before); // the caller saves
    QVERIFY(store->writeConfig());
    QCOMPARE(fx::savedDevices()[0].toObject().value("modes").toArray()[0].toObject().value("name").toString(),
             QString("Bass"));

    // A name held by another mode: the renamed one stays where it was, nothing is lost.
    ModeData *second = stored(*store, Stereo, "Mode02");
    // The rename is refused by setting the mode's name back to Mode02, as the checks below show.
    second->name = "Bass";
    store->renameCustomizeMode("Mode02", second);
    QCOMPARE(stored(*store, Stereo, "Mode02"), second);
    QCOMPARE(second->name, QString("Mode02"));
    QCOMPARE(stored(*store, Stereo, "Bass"), mode);

    // The same name, and an old name under which another mode is filed.
    store->renameCustomizeMode("Bass", mode);
    QCOMPARE(stored(*store, Stereo, "Bass"), mode);
    // The old name given, Bass, files a different mode, which stays there. second still leaves its
    // own key Mode02 and is filed as Treble, leaving two entries.
    second->name = "Treble";
    store->renameCustomizeMode("Bass", second);
    QCOMPARE(stored(*store, Stereo, "Bass"), mode);
    QCOMPARE(stored(*store, Stereo, "Treble"), second);
    QCOMPARE(store->getCustomizeModes(Stereo).size(), std::size_t(2));
}

void ProfilesTest::insertRefusalsFreeOrKeep()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    QVERIFY(!store->insertCustomizeMode(nullptr));

    // Refused while the model has no preset data, and the settings file is not even created.
    store->setCurrentDevice(0x9999, "aaaaaaaa"); // a model without preset data
    QVERIFY(!store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{x}")));
    QVERIFY(store->getCustomizeModes(Stereo).empty());
    QVERIFY(!QFile::exists(fx::configPath()));

    store->setCurrentDevice(0x4151, "aaaaaaaa");
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{first}")));
    // A second mode under a taken name is refused and the first keeps its place. The test never
    // deletes the refused object, so disposing of it is left to the store.
    QVERIFY(!store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 1, "{second}")));
    ModeData *first = stored(*store, Stereo, "Mode01");
    QCOMPARE(first->uuid, QString("{first}"));
    QVERIFY(!store->insertCustomizeMode(first)); // already stored: neither freed nor filed twice
    QCOMPARE(stored(*store, Stereo, "Mode01"), first);
    store->setCurrentMode(first);
    // Neither the applied copy nor a preset may be inserted, and both stay unchanged afterwards.
    QVERIFY(!store->insertCustomizeMode(store->getCurrentMode()));
    QCOMPARE(store->getCurrentMode()->uuid, QString("{first}"));
    QVERIFY(!store->insertCustomizeMode(store->getStereoPreset(0)));
    QCOMPARE(store->getStereoPreset(0)->uuid, kPop);
    QCOMPARE(store->getCustomizeModes(Stereo).size(), std::size_t(1));
}

void ProfilesTest::applyingTheAppliedCopyIsSafe()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    // setCurrentMode copies the preset into an applied object of the store's own, so the preset
    // itself is never the current mode.
    store->setCurrentMode(store->getStereoPreset(0));
    ModeData *applied = store->getCurrentMode();
    QVERIFY(applied && applied != store->getStereoPreset(0));

    // Applying the applied copy to itself must keep its fields and still save the record.
    store->setCurrentMode(applied);
    QCOMPARE(store->getCurrentMode(), applied);
    QCOMPARE(applied->uuid, kPop);
    QCOMPARE(applied->parameter, std::vector<int>(10, 0));
    QCOMPARE(fx::savedRecords(), QJsonArray{record("aaaaaaaa", "4151", kPop)});

    // Applying another mode copies every field but the button position, in place.
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode03", Stereo, 3, "{c}")));
    ModeData *custom = stored(*store, Stereo, "Mode03");
    // Three bands are copied as they are, not padded to ten.
    custom->parameter = {1, 2, 3};
    store->setCurrentMode(custom);
    QCOMPARE(store->getCurrentMode(), applied);
    QCOMPARE(applied->name, QString("Mode03"));
    QCOMPARE(applied->algorithm, QString("Stereo"));
    QCOMPARE(applied->customizeType, 1);
    QCOMPARE(applied->parameter, (std::vector<int>{1, 2, 3}));
    // The applied copy keeps its own position 0 while the stored mode keeps 3.
    QCOMPARE(applied->index, 0);
    QCOMPARE(custom->index, 3);

    // Dropping the applied mode saves nothing.
    QVERIFY(QFile::remove(fx::configPath()));
    // The file was removed just before, so its absence proves nothing was written; the second null
    // call must also be harmless.
    store->setCurrentMode(nullptr);
    QVERIFY(!store->getCurrentMode());
    QVERIFY(!QFile::exists(fx::configPath()));
    store->setCurrentMode(nullptr);
}

void ProfilesTest::removeOnlyFreesWhatItRemoves()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    const auto store = makeStore();
    // A mode stored for bbbbbbbb, whose pointer is still read after switching to aaaaaaaa.
    store->setCurrentDevice(0x4151, "bbbbbbbb");
    QVERIFY(store->insertCustomizeMode(fx::customMode("Other", Stereo, 0, "{other}")));
    ModeData *otherHeadsets = stored(*store, Stereo, "Other");
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    // aaaaaaaa gets a custom mode named like the Pop preset at position 0, and Mode02 at position
    // 1.
    QVERIFY(store->insertCustomizeMode(fx::customMode("Pop", Stereo, 0, "{custom-pop}")));
    QVERIFY(store->insertCustomizeMode(fx::customMode("Mode02", Stereo, 1, "{m2}")));
    store->removeCustomizeMode(nullptr);

    // A preset that shares a custom mode's name removes neither.
    store->removeCustomizeMode(store->getStereoPreset(0));
    // The preset and the custom Pop both survive, so removal does not go by name alone.
    QCOMPARE(store->getStereoPreset(0)->uuid, kPop);
    QVERIFY(stored(*store, Stereo, "Pop"));

    // Another headset's mode is not this headset's to delete.
    store->removeCustomizeMode(otherHeadsets);
    // Reading through the pointer shows the other headset's mode is still alive.
    QCOMPARE(otherHeadsets->uuid, QString("{other}"));

    // The applied copy names the stored mode to delete; the copy itself stays.
    store->setCurrentMode(stored(*store, Stereo, "Pop"));
    store->removeCustomizeMode(store->getCurrentMode());
    QVERIFY(!stored(*store, Stereo, "Pop"));
    QCOMPARE(store->getCurrentMode()->uuid, QString("{custom-pop}"));
    // The removal renumbers the rest: Mode02 moves from 1 to 0.
    QCOMPARE(indexes(*store, Stereo), (QMap<QString, int>{{"Mode02", 0}}));

    // A mode handed over that the store never held is freed (ASan would report it twice otherwise).
    store->removeCustomizeMode(fx::customMode("Stranger", Stereo, 0, "{s}"));
    QCOMPARE(indexes(*store, Stereo), (QMap<QString, int>{{"Mode02", 0}}));
    // Both headsets' devices stay saved, and the Stranger mode never reaches the file.
    const QJsonArray devices = fx::savedDevices();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[1].toObject().value("modes").toArray().size(), 1);
}

void ProfilesTest::saveKeepsEveryCurrentModeRecord_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("custom mode added on a new headset before any mode applied") << 0;
    QTest::newRow("mode applied on a model without preset data") << 1;
    QTest::newRow("custom mode removed while no headset is current") << 2;
    QTest::newRow("save after the headset was removed") << 3;
}

void ProfilesTest::saveKeepsEveryCurrentModeRecord()
{
    QFETCH(int, action);
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    // The three records are this model's identified headset, an anonymous one, and one for a model
    // without preset data naming a missing mode; no save may lose any of them.
    const QJsonArray records{record("aaaaaaaa", "4151", kPop), record("", "4151", kMoba),
                             record("cccccccc", "9999", "{gone}")};
    writeConfig(records);
    const auto store = makeStore();
    QVERIFY(QFile::remove(fx::configPath())); // whatever is saved next comes from memory alone

    ModeData local;
    local.name = "Local";
    local.uuid = "{local}";
    switch (action) {
    // The insert saves the file, yet adds no record for dddddddd since nothing was applied there.
    case 0:
        store->setCurrentDevice(0x4151, "dddddddd");
        QVERIFY(!store->getCurrentMode());
        QVERIFY(store->insertCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{new}")));
        break;
    // 0x7777 has no preset data; applying a mode there adds no record, but the save must keep the
    // others.
    case 1:
        store->setCurrentDevice(0x7777, "dddddddd");
        store->setCurrentMode(&local);
        break;
    // With no headset selected, the removal still saves.
    case 2:
        store->removeCustomizeMode(fx::customMode("Mode01", Stereo, 0, "{new}"));
        break;
    // After the headset is dropped, an explicit save must still write its record.
    case 3:
        store->setCurrentDevice(0x4151, "aaaaaaaa");
        store->clearCurrentDevice();
        QVERIFY(store->writeConfig());
        break;
    }
    QCOMPARE(fx::savedRecords(), records);
}

void ProfilesTest::settingsRoundTripKeepsOddRecords()
{
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    // Two records for aaaaaaaa; the first, naming {b} (Alpha), is the one restored.
    const QJsonObject duplicate = record("aaaaaaaa", "4151", "{b}");
    QJsonObject oddType = customModeObject("Wide", 2, 0, "{w}", {1, 2, 3});
    QJsonObject stereoZ = customModeObject("Zed", Stereo, 1, "{z}");
    stereoZ.insert("extra", "dropped");
    const QJsonArray modes{oddType, stereoZ, customModeObject("Alpha", Stereo, 0, "{b}")};
    // A mode of type 2, one with an extra key, and a second device entry for the same identity
    // whose mode Late is never loaded.
    writeConfig(
        {duplicate, record("aaaaaaaa", "4151", "{z}")},
        {customDevice("aaaaaaaa", modes), customDevice("aaaaaaaa", {customModeObject("Late", 1, 0, "{l}")})});

    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "aaaaaaaa"); // first record, first device
    QCOMPARE(store->getCurrentMode()->name, QString("Alpha"));
    QVERIFY(!stored(*store, Stereo, "Late"));
    // A type 2 mode is filed with the surround ones and keeps its type.
    QCOMPARE(stored(*store, Surround, "Wide")->type, 2);

    // Both device entries and both records are still saved, duplicates included.
    const QJsonArray devices = fx::savedDevices();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(fx::savedRecords().size(), 2);
    QStringList order;
    for (const QJsonValue &mode : devices[0].toObject().value("modes").toArray())
        order << mode.toObject().value("name").toString();
    // Saved order is stereo modes by position, Alpha 0 then Zed 1, then the rest, not the order
    // they were written in.
    QCOMPARE(order, (QStringList{"Alpha", "Zed", "Wide"}));
    const QJsonObject wide = devices[0].toObject().value("modes").toArray()[2].toObject();
    QCOMPARE(wide.value("type").toInt(), 2);
    QCOMPARE(wide.value("parameter").toArray(), fx::bands({1, 2, 3})); // stored as read
}

void ProfilesTest::shortBandListsApplyAsFlat_data()
{
    QTest::addColumn<std::vector<int>>("stored");
    QTest::addColumn<std::vector<int>>("applied");
    // bandsToApply always yields ten bands: a short list is padded with zeros at the end and a
    // long one cut to its first ten. For example {5, -5, 12} becomes 5, -5, 12 followed by seven
    // zeros.
    QTest::newRow("no bands") << std::vector<int>{} << std::vector<int>(10, 0);
    QTest::newRow("three bands") << std::vector<int>{5, -5, 12}
                                 << std::vector<int>{5, -5, 12, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("nine bands") << std::vector<int>(9, 4) << std::vector<int>{4, 4, 4, 4, 4, 4, 4, 4, 4, 0};
    QTest::newRow("ten bands") << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                               << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("twelve bands, extra ignored") << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                                                 << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void ProfilesTest::shortBandListsApplyAsFlat()
{
    QFETCH(std::vector<int>, stored);
    QFETCH(std::vector<int>, applied);
    writePreset("p.json", fx::toBytes(fx::presetFile()));
    writeConfig({record("aaaaaaaa", "4151", "{short}")},
                {customDevice("aaaaaaaa", {customModeObject("Short", Stereo, 0, "{short}", stored)})});
    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "aaaaaaaa");
    const ModeData *mode = store->getCurrentMode();
    QVERIFY(mode);
    // Loading keeps the list as written; only bandsToApply changes its length.
    QCOMPARE(mode->parameter, stored);
    QCOMPARE(bandsToApply(*mode), applied);
}

void ProfilesTest::appModeRulesAddReplaceRemove_data()
{
    QTest::addColumn<QStringList>("steps"); // "add PROGRAM NAME TYPE" or "remove PROGRAM"
    QTest::addColumn<QByteArray>("saved");  // the "appModes" value after the steps; empty: no key

    QTest::newRow("one rule") << QStringList{"add hl2_linux FPS 0"}
                              << QByteArray(R"([{"program": "hl2_linux", "name": "FPS", "type": 0}])");
    // Program names match whatever their letter case: the new spelling HL2_Linux replaces the
    // hl2_linux rule and stays first, ahead of mpv.
    QTest::newRow("a program named again in other letters replaces its rule")
        << QStringList{"add hl2_linux FPS 0", "add mpv Pop 1", "add HL2_Linux Jazz 1"}
        << QByteArray(R"([{"program": "HL2_Linux", "name": "Jazz", "type": 1},
                          {"program": "mpv", "name": "Pop", "type": 1}])");
    QTest::newRow("removing in other letters")
        << QStringList{"add hl2_linux FPS 0", "add mpv Pop 1", "remove MPV"}
        << QByteArray(R"([{"program": "hl2_linux", "name": "FPS", "type": 0}])");
    // Removing the only rule removes the appModes key from the file, rather than leaving an empty
    // list.
    QTest::newRow("the last rule removed, the key with it")
        << QStringList{"add hl2_linux FPS 0", "remove hl2_linux"} << QByteArray();
}

void ProfilesTest::appModeRulesAddReplaceRemove()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, saved);
    writePreset("DefaultFile/VID-3508&PID-4151.json", fx::toBytes(fx::presetFile()));
    writeConfig({record("001ab2ff", "4151", kJazz)});
    {
        // The store lives in this block, so it is gone before the file is read below.
        const auto store = makeStore();
        QSignalSpy changed(store.get(), &WriteReadJson::appModesChanged);
        for (const QString &step : steps) {
            const QStringList words = step.split(' ');
            // Steps are split on single spaces, so program and mode names here cannot contain
            // spaces.
            if (words[0] == "add")
                store->setAppModeRule(AppModeRule{words[1], words[2], words[3].toInt(), {}});
            else
                QVERIFY(store->removeAppModeRule(words[1]));
        }
        // appModesChanged fires exactly once per step, whether it adds, replaces or removes.
        QCOMPARE(changed.count(), steps.size());
        QVERIFY(!store->removeAppModeRule("never-named"));
    }
    const QJsonObject file = fx::readObject(fx::configPath());
    // Rule changes leave the currentMode records as they were.
    QCOMPARE(file.value("currentMode").toArray(), QJsonArray{record("001ab2ff", "4151", kJazz)});
    if (saved.isEmpty())
        QVERIFY(!file.contains("appModes"));
    else
        QCOMPARE(file.value("appModes").toArray(), QJsonDocument::fromJson(saved).array());

    // Read again, the rules are what was saved.
    const auto again = makeStore();
    // A missing key reads as an empty array, so in the last row a fresh store must hold no rules.
    QCOMPARE(appModeRulesToJson(again->appModes), file.value("appModes").toArray());
}

void ProfilesTest::heldModeIsNotRemembered()
{
    writePreset("DefaultFile/VID-3508&PID-4151.json", fx::toBytes(fx::presetFile()));
    writeConfig({record("001ab2ff", "4151", kJazz)});
    const auto store = makeStore();
    store->setCurrentDevice(0x4151, "001ab2ff");
    const QByteArray before = fx::readBytes(fx::configPath());
    QSignalSpy remembered(store.get(), &WriteReadJson::modeRemembered);

    // While held, applying a mode still changes the current mode. It neither saves, nor changes
    // the remembered mode, nor emits modeRemembered.
    store->holdRememberedMode(true);
    store->setCurrentMode(store->getSurroundPreset(1));
    QCOMPARE(store->getCurrentMode()->uuid, kFps); // applied
    QCOMPARE(fx::readBytes(fx::configPath()), before);
    QCOMPARE(store->rememberedMode()->uuid, kJazz);
    QCOMPARE(remembered.count(), 0);

    store->holdRememberedMode(false);
    // After release, the next apply saves its record, becomes the remembered mode and emits once.
    store->setCurrentMode(store->getStereoPreset(0));
    QCOMPARE(fx::savedRecords(), QJsonArray{record("001ab2ff", "4151", kPop)});
    QCOMPARE(store->rememberedMode()->uuid, kPop);
    QCOMPARE(remembered.count(), 1);
}
