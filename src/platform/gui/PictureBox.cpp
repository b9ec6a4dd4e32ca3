/*
 * AspectPicture keeps the full-size picture and rescales a copy whenever the picture or the box's
 * size changes. ShowPicture decodes the bytes of an image file and hands the result either to an
 * AspectPicture, which fits it, or to a plain label, which shows it as the label is set to.
 */
#include "PictureBox.h"

#include <QResizeEvent>

AspectPicture::AspectPicture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setScaledContents(false);
}

void AspectPicture::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    Fit();
}

void AspectPicture::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void AspectPicture::Fit()
{
    if (m_picture.isNull()) {
        clear();
        return;
    }
    // Drawn in device pixels, so a scaled screen shows it sharp.
    const qreal ratio = devicePixelRatioF();
    // The original stays in m_picture, so each resize scales from it and not from a copy already
    // shrunk; at ratio 2, a 100×150 box asks for up to 200×300 device pixels, and the aspect ratio
    // decides which side reaches its limit.
    QPixmap shown = m_picture.scaled(contentsRect().size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    setPixmap(shown);
}

void ShowPicture(QLabel *box, const std::string &bytes)
{
    QPixmap picture;
    const bool decoded = !bytes.empty() && picture.loadFromData(reinterpret_cast<const uchar *>(bytes.data()),
                                                                static_cast<uint>(bytes.size()));
    if (auto *aspect = qobject_cast<AspectPicture *>(box)) {
        aspect->SetPicture(decoded ? picture : QPixmap());
        return;
    }
    if (decoded)
        box->setPixmap(picture);
    else
        box->clear();
}
