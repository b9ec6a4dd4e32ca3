/*
 * Builds the 下载设置 dialog from the download settings stored in the program folder and writes them
 * back there only when the user confirms. The constructor loads the stored settings and uses them
 * to fill the controls; the spin-box limits come from the DownloadSettings constants. Settings()
 * reads the controls into a fresh DownloadSettings each time it is called. accept() checks the
 * proxy first, then saves, and closes only when both succeed. Run builds the dialog on the stack
 * and blocks in exec(), so the settings are already saved or dropped when it returns.
 */
#include "DownloadSettingsDialog.h"

#include "fetch/ProxySetting.h"

#include "platform/gui/MessageBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The range is set before the value because QSpinBox clamps on every setValue. Done the other way
// round, a stored 500 would first be cut to the default range of 0–99 and stay at 99.
QSpinBox *NewSpinBox(const QString &objectName, int minimum, int maximum, int value, const QString &suffix = {})
{
    auto *box = new QSpinBox;
    box->setObjectName(objectName);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QCheckBox *NewCheckBox(const QString &objectName, const QString &text, bool checked)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(objectName);
    box->setChecked(checked);
    return box;
}

} // namespace

// The controls are created without a parent. They pass to the dialog when the column layout below
// is installed on it.
DownloadSettingsDialog::DownloadSettingsDialog(std::filesystem::path programFolder, QWidget *parent)
    : QDialog(parent), m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("窗口_下载设置"));
    setWindowTitle(QStringLiteral("下载设置"));
    const DownloadSettings settings = DownloadSettings::Load(m_programFolder);
    using S = DownloadSettings;
    // The delay and retry boxes may go down to 0, but concurrency has its own minimum.
    m_parallel = NewSpinBox(QStringLiteral("数值_并发"), S::kMinParallel, S::kMaxParallel, settings.parallel);
    m_delay = NewSpinBox(QStringLiteral("数值_间隔"), 0, S::kMaxDelayMs, settings.delayMs, QStringLiteral(" 毫秒"));
    m_retries = NewSpinBox(QStringLiteral("数值_重试"), 0, S::kMaxRetries, settings.retries);
    m_timeLimit = NewSpinBox(QStringLiteral("数值_页面时限"), S::kMinPageTimeLimitSeconds, S::kMaxPageTimeLimitSeconds,
                             settings.pageTimeLimitSeconds, QStringLiteral(" 秒"));
    m_skipExisting =
        NewCheckBox(QStringLiteral("选择框_跳过已有"), QStringLiteral("跳过已下载的章节（文件已在且不为空）"),
                    settings.skipExisting);
    m_numbered = NewCheckBox(QStringLiteral("选择框_编号文件名"), QStringLiteral("文件名前加章节序号（如 0007-）"),
                             settings.numbered);

    // An empty proxy field is a valid setting: the placeholder explains that it falls back to the
    // environment variables.
    m_proxy = new QLineEdit(QString::fromStdString(settings.proxy));
    m_proxy->setObjectName(QStringLiteral("编辑框_代理"));
    m_proxy->setPlaceholderText(QStringLiteral("留空：用环境变量 http_proxy、https_proxy、no_proxy"));
    m_proxy->setToolTip(QStringLiteral("所有书源的代理（书源在“高级”里可以设置自己的）：http://主机:端口、"
                                       "https://… 或 socks5://用户:密码@主机:端口；direct 表示不用代理；"
                                       "留空时按环境变量 http_proxy、https_proxy、no_proxy。"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("同一网站同时下载"), m_parallel);
    form->addRow(QStringLiteral("两次请求间隔"), m_delay);
    form->addRow(QStringLiteral("失败后重试次数"), m_retries);
    form->addRow(QStringLiteral("每页最长用时"), m_timeLimit);
    form->addRow(QStringLiteral("代理"), m_proxy);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Passing this installs the layout on the dialog, so every widget added to it becomes the
    // dialog's child and is deleted with it.
    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_skipExisting);
    column->addWidget(m_numbered);
    column->addWidget(buttons);
}

void DownloadSettingsDialog::Run(QWidget *parent, const std::filesystem::path &programFolder)
{
    // The dialog's result is not needed here, because accept() has already saved and Cancel leaves
    // the stored settings untouched.
    DownloadSettingsDialog dialog(programFolder, parent);
    dialog.exec();
}

DownloadSettings DownloadSettingsDialog::Settings() const
{
    DownloadSettings settings;
    settings.parallel = m_parallel->value();
    settings.delayMs = m_delay->value();
    settings.retries = m_retries->value();
    settings.pageTimeLimitSeconds = m_timeLimit->value();
    settings.skipExisting = m_skipExisting->isChecked();
    settings.numbered = m_numbered->isChecked();
    // Surrounding spaces are trimmed, so an entry of only spaces is stored as empty and means the
    // environment proxy.
    settings.proxy = m_proxy->text().trimmed().toStdString();
    return settings;
}

// Each call to Settings() reads the controls again.
void DownloadSettingsDialog::accept()
{
    std::string error;
    // The proxy is checked before saving, so a proxy that fails the check never reaches the file.
    // A non-empty result names the bad part, and focus goes back to the field.
    if (const std::string wrong = ProxyProblem(Settings().proxy); !wrong.empty()) {
        MessageBox::Show(this, QStringLiteral("代理地址不可用（http、https 或 socks5）：") + QString::fromStdString(wrong));
        m_proxy->setFocus();
        return;
    }
    if (!Settings().Save(m_programFolder, &error)) {
        MessageBox::Show(this, QStringLiteral("下载设置无法保存：") + QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size())));
        return;
    }
    // This is reached only when the proxy passed and the save succeeded; only then does the dialog
    // close as accepted.
    QDialog::accept();
}
