#include "link/whole_write.h"

QString WriteWhole(QFileDevice& file, const QByteArray& data) {
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 written = file.write(data.constData() + done, data.size() - done);
        if (written <= 0) {
            const QString reason = file.errorString();
            // A device that takes nothing and says nothing must not pass for one that took all.
            return written < 0 && !reason.isEmpty() ? reason
                                                    : QStringLiteral("nothing more could be "
                                                                     "written");
        }
        done += written;
    }
    return {};
}
