/*
 * Checks the images and style sheet the application depends on: icons under the :/resource tree,
 * pictures in the imgs folder of the directory named by ORVALIX_BIN_DIR, and flatwhite.css. Sizes
 * are checked against inclusive ranges, where equal bounds mean an exact size. Value cards are
 * checked pixel by pixel for plain areas under the drawn text, and relay pictures by colour
 * saturation. The style sheet tests apply the sheet to a parent widget and look at what reaches
 * child buttons, so they need the QApplication that QTEST_MAIN creates.
 */
#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

// The icons compiled into the program, the pictures beside it and the style
// sheet that ties them together.
class TestResources : public QObject
{
    Q_OBJECT

private:
    // Returns an empty string when the resource cannot be opened, so each sheet test then fails on
    // its own assertion. The bytes are decoded as Latin-1, so only ASCII content keeps its
    // meaning.
    static QString styleSheet()
    {
        QFile file(QStringLiteral(":/resource/flatwhite.css"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll());
    }

    // With the variable unset, this yields "/imgs/", a path from the file system root;
    // pictureBesideProgramLoads rejects that case first.
    static QString imagesDir() { return qEnvironmentVariable("ORVALIX_BIN_DIR") + QStringLiteral("/imgs/"); }

    static void addSizeRow(const char *name, QSize minimum, QSize maximum)
    {
        QTest::newRow(name) << QString::fromLatin1(name) << minimum << maximum;
    }

    // Both bounds are inclusive on both axes, and the failure message gives the actual size as
    // "width x height", e.g. "40 x 39".
    static void verifySize(const QPixmap &pixmap, QSize minimum, QSize maximum)
    {
        QVERIFY(!pixmap.isNull());
        QVERIFY2(pixmap.width() >= minimum.width() && pixmap.height() >= minimum.height() &&
                     pixmap.width() <= maximum.width() && pixmap.height() <= maximum.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(pixmap.width()).arg(pixmap.height())));
    }

    // Highest HSV saturation among the clearly visible pixels.
    static int maxSaturation(const QImage &image, int *hueOfMax)
    {
        // Starting at -1 means an image with no pixel of alpha above 200 returns -1 and leaves
        // *hueOfMax unchanged. Ties keep the first pixel found in row order.
        int best = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.alpha() > 200 && colour.hsvSaturation() > best) {
                    best = colour.hsvSaturation();
                    *hueOfMax = colour.hsvHue();
                }
            }
        }
        return best;
    }

private slots:
    void iconLoadsAtItsSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        // Sizes fixed by the labels that show them are exact; the rest only sensible.
        addSizeRow("general", QSize(25, 41), QSize(25, 41));
        addSizeRow("history", QSize(41, 34), QSize(41, 34));
        addSizeRow("settings", QSize(40, 39), QSize(40, 39));
        // The six value cards share one exact size, the 218 x 84 from which
        // valueCardKeepsTextAreasClear derives its text areas.
        for (const char *card : {"SOC", "VOLTAGE", "CURRENT", "POWER", "Energym", "HEALTH"})
            addSizeRow(card, QSize(218, 84), QSize(218, 84));
        // Relay and precharge pictures may be anywhere from 80 x 80 to 160 x 120.
        for (const char *relay : {"relayon", "relayoff", "prechargeon", "prechargeoff"})
            addSizeRow(relay, QSize(80, 80), QSize(160, 120));
        addSizeRow("userlogin", QSize(150, 150), QSize(260, 260));
        addSizeRow("RelayAlarm", QSize(30, 30), QSize(30, 30));
        addSizeRow("HisData", QSize(44, 58), QSize(44, 58));
        addSizeRow("RealTime", QSize(70, 74), QSize(70, 74));
        addSizeRow("HisEvent", QSize(57, 60), QSize(57, 60));
        addSizeRow("home", QSize(24, 24), QSize(48, 48));
        addSizeRow("lock", QSize(24, 24), QSize(48, 48));
        addSizeRow("protect", QSize(72, 32), QSize(72, 32));
        addSizeRow("alarm", QSize(72, 32), QSize(72, 32));
    }

    void iconLoadsAtItsSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        verifySize(QPixmap(QStringLiteral(":/resource/Icon/%1.png").arg(name)), minimum, maximum);
    }

    void pictureBesideProgramLoads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        addSizeRow("logo", QSize(150, 60), QSize(200, 80));
        addSizeRow("batterypack", QSize(200, 300), QSize(320, 460));
        addSizeRow("smallpack", QSize(100, 200), QSize(200, 320));
    }

    void pictureBesideProgramLoads()
    {
        QFETCH(QString, name);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        // Fails with a readable message when the variable is unset, instead of loading from the
        // wrong folder.
        QVERIFY2(!qEnvironmentVariable("ORVALIX_BIN_DIR").isEmpty(), "ORVALIX_BIN_DIR is not set");
        verifySize(QPixmap(imagesDir() + name + QStringLiteral(".png")), minimum, maximum);
    }

    // The number is drawn over the card inside "padding: 5 60 50 10" and the
    // page draws the translated caption right of the small picture: nothing
    // of the card may show through either.
    void valueCardKeepsTextAreasClear_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *card : {"SOC", "VOLTAGE", "CURRENT", "POWER", "Energym", "HEALTH"})
            QTest::newRow(card) << QString::fromLatin1(card);
    }

    void valueCardKeepsTextAreasClear()
    {
        QFETCH(QString, name);
        const QImage card = QImage(QStringLiteral(":/resource/Icon/%1.png").arg(name));
        QVERIFY(!card.isNull());
        // Padding runs top, right, bottom, left, so the width is 218 - 60 - 10 = 148 and the
        // height is 84 - 50 - 5 = 29: x from 10 to 157 and y from 5 to 33.
        const QRect numberArea(10, 5, 218 - 60 - 10, 84 - 50 - 5);
        // The caption strip covers x 50 to 209 and y 50 to 73, which lies inside the card's
        // 84-pixel height.
        const QRect captionArea(50, 50, 160, 24);
        for (const QRect &area : {numberArea, captionArea}) {
            // Every pixel must equal the area's top-left pixel exactly, alpha included, so any
            // gradient or anti-aliased edge inside the area fails.
            const QRgb ground = card.pixel(area.topLeft());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    QVERIFY2(card.pixel(x, y) == ground,
                             qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }

    void relayPictureShowsState_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("on");
        QTest::newRow("relayon") << "relayon" << true;
        QTest::newRow("prechargeon") << "prechargeon" << true;
        QTest::newRow("relayoff") << "relayoff" << false;
        QTest::newRow("prechargeoff") << "prechargeoff" << false;
    }

    void relayPictureShowsState()
    {
        QFETCH(QString, name);
        QFETCH(bool, on);
        int hue = -1;
        const int saturation =
            maxSaturation(QImage(QStringLiteral(":/resource/Icon/%1.png").arg(name)), &hue);
        // An on picture needs a strongly saturated visible pixel with a hue of 90 to 170 on Qt's 0
        // to 359 scale, the green range. An off picture must be nearly grey everywhere, whatever
        // its hue.
        if (on) {
            QVERIFY2(saturation > 120, qPrintable(QString::number(saturation)));
            QVERIFY2(hue >= 90 && hue <= 170, qPrintable(QString::number(hue)));
        } else {
            QVERIFY2(saturation < 40, qPrintable(QString::number(saturation)));
        }
    }

    void styleSheetFixesBaseColourByPosition()
    {
        const QString sheet = styleSheet();
        QVERIFY(sheet.startsWith(QStringLiteral("QPalette{background:#ffffff;}")));
        // "QPalette{background:" is 20 characters long, so mid(20, 7) takes exactly the colour;
        // this pins the colour to that position in the sheet.
        QCOMPARE(sheet.mid(20, 7), QStringLiteral("#ffffff"));
        QVERIFY(QColor(sheet.mid(20, 7)).isValid());
    }

    void styleSheetUrlsExist()
    {
        const QString sheet = styleSheet();
        // Captures the path inside url(...), with or without single or double quotes and blanks
        // around it; e.g. url( ":/a.png" ) gives :/a.png.
        const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?([^'\")]+)['\"]?\\s*\\)"));
        int count = 0;
        // count goes up after each match is checked, and it must end above zero so that an empty
        // sheet, or one without urls, does not pass silently.
        for (auto it = url.globalMatch(sheet); it.hasNext(); ++count) {
            const QString path = it.next().captured(1).trimmed();
            QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
        }
        QVERIFY(count > 0);
    }

    // Fixed sizes in the sheet reach the widget only when the sheet parses and
    // the selector matches its object name.
    void styleSheetGivesTopBarButtonsTheirSize_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QSize>("size");
        QTest::newRow("home") << "TopWidgetHomeButton" << QSize(48, 48);
        QTest::newRow("lock") << "TopWidgetLoginButton" << QSize(48, 48);
        QTest::newRow("protection") << "MainTopProtect" << QSize(72, 32);
        QTest::newRow("alarm") << "MainTopAlarm" << QSize(72, 32);
    }

    void styleSheetGivesTopBarButtonsTheirSize()
    {
        QFETCH(QString, objectName);
        QFETCH(QSize, size);
        QWidget parent;
        // The sheet is set on the parent, so the button gets its rules through the widget
        // hierarchy; ensurePolished applies them without showing anything.
        parent.setStyleSheet(styleSheet());
        QPushButton button(QStringLiteral("12"), &parent);
        button.setObjectName(objectName);
        button.ensurePolished();
        // Equal minimum and maximum sizes show that the sheet fixed the size, e.g. 48 x 48 for the
        // home button.
        QCOMPARE(button.minimumSize(), size);
        QCOMPARE(button.maximumSize(), size);
    }

    // OPEN and CLOSE CAN-BUS: grey vertical gradient, #a0a0a0 at the edges and #c0c0c0 in the middle.
    void canButtonsUseGreyGradient_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::newRow("open") << "MainLeftOpenCan";
        QTest::newRow("close") << "MainLeftCloseCan";
    }

    void canButtonsUseGreyGradient()
    {
        QFETCH(QString, objectName);
        QWidget parent;
        parent.setStyleSheet(styleSheet());
        QPushButton button(&parent);
        button.setObjectName(objectName);
        // A fixed size gives the gradient a known height; the samples below are taken in the
        // centre column, at the top row and half way down.
        button.resize(180, 40);
        const QImage image = button.grab().toImage();
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        // Each red channel must be within 6 of its expected grey and equal to another channel,
        // which allows for rounding in the gradient but rejects a tint.
        QVERIFY2(qAbs(edge.red() - 0xa0) <= 6 && edge.red() == edge.blue(), qPrintable(edge.name()));
        QVERIFY2(qAbs(middle.red() - 0xc0) <= 6 && middle.red() == middle.green(), qPrintable(middle.name()));
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
