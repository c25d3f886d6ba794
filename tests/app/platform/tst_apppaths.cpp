/*
 * Checks which folders AppPaths chooses for the user's settings and state, the recordings, the
 * shipped data and the adapter libraries, based only on where the executable sits and whether that
 * folder is writable. Every test slot starts from init, which creates a new temporary root and
 * points XDG_CONFIG_HOME and XDG_STATE_HOME inside it. As a result, no test reads or writes the
 * real home folder. makeLayout builds the layout that a data row names. expand then turns the
 * row's placeholder patterns into the paths expected for that layout. cleanup makes the folder
 * writable again before the root is deleted.
 */
#include "Startup.h"
#include "can/ThresholdSetting.h"
#include "can/VciLibrary.h"
#include "logging/DestinationFactory.h"
#include "logging/Logger.h"
#include "platform/AppPaths.h"
#include "platform/UserFolders.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Builds the two layouts in a private folder (a portable folder, an
// installed tree of bin/, data and library folders) with the user's XDG
// folders pointed at private folders too, and looks where AppPaths puts and
// finds each file.
class TestAppPaths : public QObject
{
    Q_OBJECT

private:
    // Replaced in every init and reset in every cleanup, so each slot works in a new, empty tree.
    std::unique_ptr<QTemporaryDir> mRoot;

    QString root() const { return mRoot->path(); }
    QString xdgConfig() const { return root() + QStringLiteral("/xdg-config"); }
    QString xdgState() const { return root() + QStringLiteral("/xdg-state"); }
    // cleanPath folds any "." or ".." in the relative data folder, so the expected string is in
    // canonical form for the exact comparisons below.
    QString treeData() const { return QDir::cleanPath(root() + "/tree/bin/" ORVALIX_RELATIVE_DATADIR); }
    QString treeLibs() const { return QDir::cleanPath(root() + "/tree/bin/" ORVALIX_RELATIVE_LIBDIR); }

    // Creates the parent folders first, because QFile does not create them. QVERIFY returns from
    // this void function on failure, and the calling test then reports it.
    static void makeFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content only needs to make the file exist and be non-empty; no test here parses it.
        file.write("1,1,1,1,1,0,0,100,0\n");
    }

    // The folder holding the executable, in the layout the row names.
    QString makeLayout(const QString &layout, bool withCatalogue)
    {
        // The installed tree puts the executable in tree/bin and places the data and library
        // folders at the build's relative paths from it. The catalogue goes under the data folder,
        // not beside the executable.
        if (layout == QLatin1String("installed")) {
            const QString bin = root() + QStringLiteral("/tree/bin");
            QDir().mkpath(bin);
            QDir().mkpath(treeData());
            QDir().mkpath(treeLibs());
            if (withCatalogue)
                makeFile(treeData() + QStringLiteral("/setting/threshold.cfg"));
            return bin;
        }
        const QString app = root() + QStringLiteral("/app");
        QDir().mkpath(app);
        if (withCatalogue)
            makeFile(app + QStringLiteral("/setting/threshold.cfg"));
        // Write permission is dropped only after the catalogue is written, because makeFile could
        // not create it in an owner-read-and-execute folder.
        if (layout == QLatin1String("read-only"))
            QFile::setPermissions(app, QFile::ReadOwner | QFile::ExeOwner);
        return app;
    }

    // The pattern is taken by value because QString::replace edits in place. For example,
    // "<xdg-config>/orvalix" becomes the root followed by "/xdg-config/orvalix". A pattern with no
    // placeholder comes back unchanged.
    QString expand(QString pattern, const QString &app) const
    {
        return pattern.replace(QLatin1String("<app>"), app)
            .replace(QLatin1String("<xdg-config>"), xdgConfig())
            .replace(QLatin1String("<xdg-state>"), xdgState())
            .replace(QLatin1String("<tree-data>"), treeData())
            .replace(QLatin1String("<tree-libs>"), treeLibs());
    }

private slots:
    void init()
    {
        mRoot = std::make_unique<QTemporaryDir>();
        // Set before any AppPaths or Startup is built, so the user folders they resolve fall
        // inside the temporary root.
        qputenv("XDG_CONFIG_HOME", xdgConfig().toLocal8Bit());
        qputenv("XDG_STATE_HOME", xdgState().toLocal8Bit());
    }

    void cleanup()
    {
        // Without write permission, QTemporaryDir could not delete the read-only layout. In the
        // other layouts there is no such folder, and the call just fails without effect.
        QFile::setPermissions(root() + QStringLiteral("/app"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The directory is deleted before the variables are unset, while the paths built from it
        // are still meaningful.
        mRoot.reset();
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("libraries");
        // A writable folder beside the executable holds everything, including the user's files.
        QTest::newRow("portable folder") << "portable"
                                         << "<app>"
                                         << "<app>"
                                         << "<app>"
                                         << "<app>";
        QTest::newRow("installed tree") << "installed"
                                        << "<xdg-config>/orvalix"
                                        << "<xdg-state>/orvalix"
                                        << "<tree-data>"
                                        << "<tree-libs>";
        // The user's files move to the XDG folders because the executable's folder cannot be
        // written, but the shipped data and libraries are still looked up beside the executable.
        QTest::newRow("read-only folder") << "read-only"
                                          << "<xdg-config>/orvalix"
                                          << "<xdg-state>/orvalix"
                                          << "<app>"
                                          << "<app>";
    }

    void layouts()
    {
        QFETCH(QString, layout);
        QFETCH(QString, config);
        QFETCH(QString, state);
        QFETCH(QString, data);
        QFETCH(QString, libraries);
        const QString app = makeLayout(layout, true);
        // Root ignores permission bits, so the folder stays writable and this row would not
        // exercise the fallback.
        if (layout == QLatin1String("read-only") && QFileInfo(app).isWritable())
            QSKIP("this user writes to read-only folders (root)");

        const AppPaths paths(app);
        QCOMPARE(paths.configDirectory(), expand(config, app));
        QCOMPARE(paths.stateDirectory(), expand(state, app));
        // Recordings always live in a subfolder of the state folder, whichever layout chose it.
        QCOMPARE(paths.recordingsDirectory(), expand(state, app) + QStringLiteral("/recordings"));
        QCOMPARE(paths.dataDirectory(), expand(data, app));
        QCOMPARE(paths.libraryDirectory(), expand(libraries, app));
        // The folders for the user's files exist once asked for.
        QVERIFY(QFileInfo(paths.configDirectory()).isDir());
        QVERIFY(QFileInfo(paths.recordingsDirectory()).isDir());
        // Shipped files are found by the same code in either layout.
        QVERIFY(QFileInfo::exists(paths.thresholdFile()));
        // VciLibrary is given the same executable folder. Only the folder of the resolved file is
        // compared, so the platform's library prefix and suffix do not matter.
        QCOMPARE(QFileInfo(VciLibrary(QStringLiteral("busbridge"), app).fileName()).path(),
                 expand(libraries, app));
        // A portable folder leaves the user's folders alone.
        QCOMPARE(QFileInfo::exists(xdgConfig()), !paths.isPortable());
    }

    // A first start of an installed program: config.txt and logs.txt appear
    // under the user's folders, nothing beside the executable.
    void firstInstalledStartWritesUserFolders()
    {
        const QString bin = makeLayout(QStringLiteral("installed"), true);
        // The three steps run in the order a start uses: language first, then logging, then the
        // banner, which is the line that should end up in the log.
        Startup startup(*qApp, bin);
        startup.chooseLanguage();
        startup.installLogging();
        startup.writeBanner();

        const QSettings config(xdgConfig() + QStringLiteral("/orvalix/config.txt"), QSettings::IniFormat);
        // On a first start, language "0" is what gets written into the new config file.
        QCOMPARE(config.value(QStringLiteral("language")).toString(), QStringLiteral("0"));
        QFile log(xdgState() + QStringLiteral("/orvalix/logs.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("ORVALIX Upper Computer"));
        // The bin folder must stay empty: no config.txt, logs.txt or other file may be created
        // beside the executable.
        QCOMPARE(QDir(bin).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void missingCatalogueWarns_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("portable folder") << "portable"
                                         << "<app>/setting/threshold.cfg";
        QTest::newRow("installed tree") << "installed"
                                        << "<tree-data>/setting/threshold.cfg";
    }

    void missingCatalogueWarns()
    {
        QFETCH(QString, layout);
        QFETCH(QString, expectedPath);
        // The layout is built without the catalogue, so loading it must fail at the path AppPaths
        // reports.
        const QString app = makeLayout(layout, false);
        QStringList lines;
        Logging::Logger &logger = Logging::Logger::instance();
        // Trace level keeps the logger from filtering anything, so a count of exactly one line is
        // meaningful.
        logger.setLevel(Logging::TraceLevel);
        const Logging::DestinationPtr capture = Logging::DestinationFactory::makeFunctorDestination(
            [&lines](const Logging::LogMessage &message) { lines << message.formatted; });
        ThresholdSetting catalogue;
        // The capture is added only around loadSetting, after the ThresholdSetting is constructed,
        // so only lines from the load itself are counted.
        logger.addDestination(capture);
        const int result = catalogue.loadSetting(AppPaths(app).thresholdFile());
        logger.removeDestination(capture);

        QCOMPARE(result, int(ThresholdSetting::OpenFailed));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("ERROR ")), qPrintable(lines.first()));
        // The expected text keeps the doubled space and the quoted path exactly, so any change to
        // the message's wording or spacing breaks this comparison.
        QVERIFY2(lines.first().endsWith(
                     QStringLiteral("ThresholdSetting::loadSetting: failed to open config file:  \"%1\" ")
                         .arg(expand(expectedPath, app))),
                 qPrintable(lines.first()));
    }

    void xdgVariables_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("state");
        const QString home = QDir::homePath();
        // An absolute value is used unchanged for both folders.
        QTest::newRow("absolute") << "/srv/u"
                                  << "/srv/u"
                                  << "/srv/u";
        // A relative value is treated like an unset one, and both folders fall back to defaults
        // under the home folder.
        QTest::newRow("relative is ignored") << "rel/u" << home + "/.config" << home + "/.local/state";
        QTest::newRow("empty") << "" << home + "/.config" << home + "/.local/state";
    }

    void xdgVariables()
    {
        QFETCH(QString, value);
        QFETCH(QString, config);
        QFETCH(QString, state);
        // This overwrites the values init set; cleanup unsets them afterwards.
        qputenv("XDG_CONFIG_HOME", value.toLocal8Bit());
        qputenv("XDG_STATE_HOME", value.toLocal8Bit());
        QCOMPARE(Platform::userConfigFolder(), config);
        QCOMPARE(Platform::userStateFolder(), state);
    }
};

QTEST_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
