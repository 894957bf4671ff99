#include "screens.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace kelvora::test {

QSize renderScreen(QWidget *widget, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QPixmap picture = widget->grab();
    if (qEnvironmentVariableIsSet("KELVORA_SCREENS")) {
        // The test programs live in build/tests/.
        const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
        dir.mkpath(QStringLiteral("."));
        picture.save(dir.filePath(name + QStringLiteral(".png")));
    }
    return picture.size();
}

} // namespace kelvora::test
