// Which device a port name stands for, and how a failed open is put to a technician.
#include "link/comm_layer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

QString CommLayer::DevicePath(const QString& name) {
#ifdef Q_OS_WIN
    return name;
#else
    // The match is case-sensitive and covers the whole name; anything else, such as "/dev/ttyUSB0"
    // or "com1", is taken as a device path unchanged.
    static const QRegularExpression comName(QStringLiteral("^COM(\\d+)$"));
    const QRegularExpressionMatch match = comName.match(name);
    if (!match.hasMatch())
        return name;
    // COM3 is looked up as UPLOAD_COM3, and a value set there wins over the built-in numbering.
    const QString variable = QStringLiteral("UPLOAD_COM") + match.captured(1);
    QString mapped = qEnvironmentVariable(variable.toLatin1().constData());
    if (!mapped.isEmpty())
        return mapped;
    // COM names count from 1 and ttyS devices from 0, so COM1 becomes /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
}

// On Unix systems serial devices belong to a group (usually "dialout") whose members may use
// them; whether this user may is known only from the device's permissions.
static bool MayUse(const QString& path) {
    const QFileInfo info(path);
    // A missing device counts as usable, so that its absence is not reported as a lack of
    // permission.
    return !info.exists() || (info.isReadable() && info.isWritable());
}

static QString PortWithDevice(const QString& name, const QString& path) {
    return name == path ? path : QStringLiteral("%1 (%2)").arg(name, path);
}

QString DescribePort(const QString& name) {
    return PortWithDevice(name, CommLayer::DevicePath(name));
}

QString DescribeOpenFailure(const QString& name, const QString& path, int code,
                            const QString& osReason) {
    const QString device = PortWithDevice(name, path);
    const QString reason = osReason.isEmpty() ? QString() : QStringLiteral(": ") + osReason;
    switch (code) {
    case IE_BADID: {
        QString text = QStringLiteral("%1 does not exist%2.").arg(device, reason);
#ifndef Q_OS_WIN
        // The variable helps only where DevicePath translated the name; a path given directly is
        // not looked up there.
        if (name != path)
            text += QStringLiteral(" Set the environment variable UPLOAD_%1 to the serial "
                                   "device of the unit, for example /dev/ttyUSB0.")
                        .arg(name);
#endif
        return text;
    }
    // OpenComm reports both a refused permission and a device held by another program as IE_OPEN;
    // the permissions of the path tell the two apart here.
    case IE_OPEN:
        if (!MayUse(path)) {
            // The group is empty when the system cannot name it; the message then falls back to
            // "dialout".
            const QString group = QFileInfo(path).group();
            return QStringLiteral("No permission to use %1%2. The user needs access to the "
                                  "device, for example membership of the group \"%3\".")
                .arg(device, reason, group.isEmpty() ? QStringLiteral("dialout") : group);
        }
        return QStringLiteral("%1 is in use by another program%2.").arg(device, reason);
    case IE_HARDWARE:
        return QStringLiteral("%1 is not a serial device%2.").arg(device, reason);
    // Also takes IE_MEMORY, which OpenComm passes when no identifier is free.
    default:
        return QStringLiteral("%1 could not be opened%2.").arg(device, reason);
    }
}
