// The address of a line's history server: what each part of a postgresql:// URL becomes, which
// texts are refused, and that the password never comes out of any text made from it.
#include "app/cli/left_behind.h"
#include "app/history/server_url.h"

#include <QtTest>

class TstServerUrl : public QObject {
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void refused_data();
    void refused();
    void passwordNeverShown_data();
    void passwordNeverShown();
};

void TstServerUrl::parts_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("masked");

    QTest::newRow("all parts") << "postgresql://station:pw@db.line.example:5433/uploads"
                               << "station"
                               << "pw"
                               << "db.line.example" << 5433 << "uploads"
                               << ""
                               << "postgresql://station:***@db.line.example:5433/uploads";
    QTest::newRow("no password: libpq's own route") << "postgresql://station@db/uploads"
                                                    << "station"
                                                    << ""
                                                    << "db" << -1 << "uploads"
                                                    << ""
                                                    << "postgresql://station@db/uploads";
    QTest::newRow("short scheme, nothing but the host") << "postgres://db"
                                                        << ""
                                                        << ""
                                                        << "db" << -1 << ""
                                                        << ""
                                                        << "postgresql://db/";
    QTest::newRow("socket folder as a keyword") << "postgresql:///uploads?host=/run/postgresql"
                                                << ""
                                                << ""
                                                << "/run/postgresql" << -1 << "uploads"
                                                << ""
                                                << "postgresql:///uploads?host=/run/postgresql";
    QTest::newRow("socket folder encoded as the host")
        << "postgresql://%2Fvar%2Frun%2Fpg:5444/uploads"
        << ""
        << ""
        << "/var/run/pg" << 5444 << "uploads"
        << ""
        << "postgresql:///uploads?host=/var/run/pg&port=5444";
    QTest::newRow("encoded password with @ and :") << "postgresql://st:p%40ss%3Aw@h/d"
                                                   << "st"
                                                   << "p@ss:w"
                                                   << "h" << -1 << "d"
                                                   << ""
                                                   << "postgresql://st:***@h/d";
    QTest::newRow("IPv6 address") << "postgresql://u@[2001:db8::5]:6000/d"
                                  << "u"
                                  << ""
                                  << "2001:db8::5" << 6000 << "d"
                                  << ""
                                  << "postgresql://u@[2001:db8::5]:6000/d";
    QTest::newRow("keywords override and pass on")
        << "postgresql://h/d?user=other&password=kw&sslmode=require&port=7000"
        << "other"
        << "kw"
        << "h" << 7000 << "d"
        << "sslmode='require'"
        << "postgresql://other:***@h:7000/d?sslmode=require";
    QTest::newRow("option value quoted for libpq") << "postgresql://h/d?application_name=it%27s"
                                                   << ""
                                                   << ""
                                                   << "h" << -1 << "d"
                                                   << "application_name='it\\'s'"
                                                   << "postgresql://h/d?application_name=it%27s";
}

void TstServerUrl::parts() {
    QFETCH(QString, url);
    const ServerUrl parsed = ParseServerUrl(url);
    QVERIFY2(parsed.IsValid(), qPrintable(parsed.Problem));
    QTEST(parsed.User, "user");
    QTEST(parsed.Password, "password");
    QTEST(parsed.Host, "host");
    QTEST(parsed.Port, "port");
    QTEST(parsed.Database, "database");
    QTEST(parsed.ConnectOptions(), "options");
    QTEST(parsed.Masked(), "masked");
    // The masked text names the same server.
    const ServerUrl again = ParseServerUrl(parsed.Masked());
    QCOMPARE(again.Host, parsed.Host);
    QCOMPARE(again.Port, parsed.Port);
    QCOMPARE(again.Database, parsed.Database);
    QCOMPARE(again.User, parsed.User);
}

void TstServerUrl::refused_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("another scheme") << "mysql://u@h/d";
    QTest::newRow("a file name") << "history.sqlite";
    QTest::newRow("port not a number") << "postgresql://u@h:port/d";
    QTest::newRow("port out of range") << "postgresql://u@h:70000/d";
    QTest::newRow("keyword port out of range") << "postgresql://h/d?port=0";
    QTest::newRow("keyword not a keyword") << "postgresql://h/d?host name=x";
    QTest::newRow("';' in an option") << "postgresql://h/d?sslmode=a;b";
}

void TstServerUrl::refused() {
    QFETCH(QString, url);
    QVERIFY(!ParseServerUrl(url).IsValid());
}

void TstServerUrl::passwordNeverShown_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("good URL") << "postgresql://station:S3cret-x@h/d";
    QTest::newRow("password keyword") << "postgresql://h/d?password=S3cret-x&sslmode=require";
    QTest::newRow("URL refused for its port") << "postgresql://station:S3cret-x@h:99999/d";
    QTest::newRow("refused, password holding @") << "postgresql://station:S3cret-x@more@h:bad/d";
    QTest::newRow("refused, password keyword") << "postgresql://h:bad/d?password=S3cret-x";
}

void TstServerUrl::passwordNeverShown() {
    QFETCH(QString, text);
    const QString masked = MaskedServerText(text);
    QVERIFY2(!masked.contains(QLatin1String("S3cret")), qPrintable(masked));
    QVERIFY2(masked.contains(QLatin1String("***")), qPrintable(masked));
    const ServerUrl url = ParseServerUrl(text);
    if (url.IsValid())
        QVERIFY(!url.Masked().contains(QLatin1String("S3cret")));
    // The command line shown to run again after an interruption, both ways of giving it.
    for (const QStringList& arguments : {QStringList{"--history-db", text, "UNIT.H86"},
                                         QStringList{"--history-db=" + text, "UNIT.H86"}}) {
        const QString line = CommandLine(QStringLiteral("transceiver-upload-cli"), arguments);
        QVERIFY2(!line.contains(QLatin1String("S3cret")), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TstServerUrl)
#include "tst_server_url.moc"
