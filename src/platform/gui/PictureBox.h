#pragma once

#include <QLabel>
#include <QPixmap>

#include <string>

// A picture box that shows its picture whole, as large as it fits, with its
// own proportions (a narrow cover stays narrow); it follows the box's size.
class AspectPicture : public QLabel {
    Q_OBJECT

public:
    explicit AspectPicture(QWidget *parent = nullptr);

    // A null picture empties the box.
    void SetPicture(const QPixmap &picture);
    const QPixmap &picture() const { return m_picture; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Fit();

    QPixmap m_picture;
};

// Shows the picture held by `bytes` (the bytes of an image file) in `box`.
// Empty or undecodable bytes leave the box empty rather than showing the
// previous picture. An AspectPicture keeps the picture's proportions; any
// other box shows it as the box is set to.
void ShowPicture(QLabel *box, const std::string &bytes);
