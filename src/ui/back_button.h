#pragma once

// The arrow at the top left of a page that goes one step back: 40 px square, its icon in the
// theme's text colour and its name ("Back") in the page's language, both kept up to date when
// the page moves into a window or the window's scheme or language changes.

#include <QToolButton>

namespace kelvora {

class BackButton : public QToolButton
{
public:
    // `key` is the button's control key.
    explicit BackButton(const QString &key, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _showTheme();
};

} // namespace kelvora
