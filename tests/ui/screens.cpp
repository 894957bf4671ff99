/*
 * Draws a widget through renderPicture() and passes on only the picture's size.
 */
#include "screens.h"

#include "support/screen_pictures.h"

namespace kelvora::test {

QSize renderScreen(QWidget *widget, const QString &name)
{
    return renderPicture(widget, name).size();
}

} // namespace kelvora::test
