/*
 * Turns the text of a PostgreSQL URL into its parts and back into texts to show or to hand to Qt's
 * driver. Parsing cuts the raw text at its separators first and decodes each piece after that, so
 * an encoded separator stays part of its value. Failure is told in Problem alone, which callers
 * test through IsValid. Masking a command line's text parses it first, and falls back on patterns
 * when the parse fails.
 */
#include "app/history/server_url.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QString Mask = QStringLiteral("***");

QString Decoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A value as libpq's keyword list quotes it.
QString Quoted(const QString& value) {
    QString text = value;
    // Backslashes are doubled before quotes are escaped; the other way round would double the
    // backslash just put before a quote. it's becomes 'it\'s'.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString Encoded(const QString& text, const QByteArray& keep = {}) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

} // namespace

ServerUrl ParseServerUrl(const QString& text) {
    ServerUrl url;
    // Returns a copy with the reason set. Parts read before the failure stay filled in, so they
    // mean nothing until IsValid has been asked.
    const auto fail = [&url](const QString& why) {
        url.Problem = why;
        return url;
    };
    QString rest = text.trimmed();
    qsizetype schemeEnd = -1;
    for (const char* scheme : {"postgresql://", "postgres://"})
        if (rest.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            schemeEnd = qsizetype(qstrlen(scheme));
    if (schemeEnd < 0)
        return fail(QStringLiteral("not a PostgreSQL URL (postgresql://USER@HOST/DATABASE)"));
    rest = rest.mid(schemeEnd);

    QString query;
    // The query goes first, since a value such as host=/path holds a '/' that would otherwise pass
    // for the start of the database.
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        url.Database = Decoded(rest.mid(slash + 1));
    }
    // The password may hold '@' when encoded; the last '@' ends the user part.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userPart = authority.left(at);
        authority = authority.mid(at + 1);
        // The first ':' ends the user, so a password may hold further ones: u:a:b gives the user u
        // and the password a:b.
        const qsizetype colon = userPart.indexOf(QLatin1Char(':'));
        url.User = Decoded(colon < 0 ? userPart : userPart.left(colon));
        if (colon >= 0)
            url.Password = Decoded(userPart.mid(colon + 1));
    }
    // A port after the last ':' outside an IPv6 address in brackets.
    QString host = authority;
    const qsizetype bracket = authority.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    // In [a::b]:5433 the last ':' (6) lies after the bracket (5) and starts a port; in [a::b] it
    // lies before it (3), so there is none.
    if (colon >= 0 && colon > bracket) {
        host = authority.left(colon);
        const QString port = authority.mid(colon + 1);
        bool ok = false;
        url.Port = port.toInt(&ok);
        // A ':' with nothing after it fails here too, as an empty text is no number.
        if (!ok || url.Port < 1 || url.Port > 65535)
            return fail(QStringLiteral("not a port number: %1").arg(port));
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    url.Host = Decoded(host);

    // Keys go unquoted into ConnectOptions, so nothing but lower-case letters and underscores
    // passes.
    static const QRegularExpression keyword(QStringLiteral("^[a-z_]+$"));
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = Decoded(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : Decoded(pair.mid(equals + 1));
        if (!keyword.match(key).hasMatch())
            return fail(QStringLiteral("not a connection keyword: %1").arg(key));
        // Read after the authority, these replace what it gave: //a/x?host=b ends with the host b.
        if (key == QLatin1String("host"))
            url.Host = value;
        else if (key == QLatin1String("port")) {
            bool ok = false;
            url.Port = value.toInt(&ok);
            if (!ok || url.Port < 1 || url.Port > 65535)
                return fail(QStringLiteral("not a port number: %1").arg(value));
        } else if (key == QLatin1String("user"))
            url.User = value;
        else if (key == QLatin1String("password"))
            url.Password = value;
        else if (key == QLatin1String("dbname"))
            url.Database = value;
        else if (value.contains(QLatin1Char(';')))
            // Qt's driver takes ';' between its options.
            return fail(QStringLiteral("the value of %1 holds a ';'").arg(key));
        else
            url.Options.append({key, value});
    }
    return url;
}

QString ServerUrl::Masked() const {
    QString text = QStringLiteral("postgresql://");
    if (!User.isEmpty() || !Password.isEmpty()) {
        text += Encoded(User);
        if (!Password.isEmpty())
            text += QLatin1Char(':') + Mask;
        text += QLatin1Char('@');
    }
    // A folder's slashes would end the authority early, so the folder and its port move into the
    // query, where the parser reads them back.
    const bool socketFolder = Host.startsWith(QLatin1Char('/'));
    if (!socketFolder)
        text += Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']')
                                                : Encoded(Host, "-.");
    if (Port > 0 && !socketFolder)
        text += QLatin1Char(':') + QString::number(Port);
    text += QLatin1Char('/') + Encoded(Database, "-._");
    QStringList query;
    if (socketFolder)
        query << QStringLiteral("host=") + Encoded(Host, "/-._");
    if (Port > 0 && socketFolder)
        query << QStringLiteral("port=%1").arg(Port);
    for (const auto& [key, value] : Options)
        query << key + QLatin1Char('=') + Encoded(value, "/-._");
    if (!query.isEmpty())
        text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return text;
}

// Values are quoted for libpq, while the ';' between pairs is Qt's; the parser has refused values
// that hold one.
QString ServerUrl::ConnectOptions() const {
    QStringList options;
    for (const auto& [key, value] : Options)
        options << key + QLatin1Char('=') + Quoted(value);
    return options.join(QLatin1Char(';'));
}

QString MaskedServerText(const QString& text) {
    const ServerUrl url = ParseServerUrl(text);
    if (url.IsValid())
        return url.Password.isEmpty() ? text : url.Masked();
    // A URL that is no good may still hold a password: whatever stands between the user's
    // ':' and the last '@' of its first part.
    static const QRegularExpression password(
        QStringLiteral("^(postgres(?:ql)?://[^:@/?]*:)[^/?]*@"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    const QRegularExpressionMatch match = password.match(text);
    if (match.hasMatch()) {
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), match.capturedEnd() - 1);
        masked = match.captured(1) + Mask + text.mid(at);
    }
    // A password given as a keyword.
    static const QRegularExpression keyword(QStringLiteral("([?&]password=)[^&]*"));
    masked.replace(keyword, QStringLiteral("\\1") + Mask);
    return masked;
}
