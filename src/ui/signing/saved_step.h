#pragma once

// The end of a signature: a check mark, "Saved" and "Done".

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kelvora {

class AppLocalizations;

class SavedStep : public QWidget
{
    Q_OBJECT

public:
    SavedStep(const AppLocalizations &l10n, std::function<void()> onDone, QWidget *parent = nullptr);

    QWidget *firstFocus() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintIcon();

    QLabel *_icon;
    QPushButton *_done;
};

} // namespace kelvora
