// The window's file panels and its replace question as real dialogs.
#include "frontend/PanelRequest.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QString PanelRequest::openFilter() const
{
    if (types.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString& type : types)
        patterns << "*." + type << "*." + type.toUpper();
    const QString what = types.contains(QStringLiteral("cue"), Qt::CaseInsensitive)
                             ? QStringLiteral("Audio files and CUE sheets")
                             : QStringLiteral("Audio files");
    return QStringLiteral("%1 (%2)").arg(what, patterns.join(' '));
}

QString PanelRequest::ask(QWidget* parent) const
{
    switch (kind)
    {
    case PanelRequest::OpenFile:
    {
        const QString filter = openFilter();
        QString start = directory;
        // The proposed name is joined to the folder so the panel opens with it filled in; for
        // example, "/music" and "a.flac" become "/music/a.flac".
        if (!fileName.isEmpty())
            start = QDir(start).filePath(fileName);
        return QFileDialog::getOpenFileName(parent, title, start, filter);
    }
    case PanelRequest::ChooseFolder:
    {
        QFileDialog dialog(parent, title, directory);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, prompt);
        // A cancelled panel, or one that returns no selection, answers with an empty string, which
        // the caller reads as cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().front();
    }
    case PanelRequest::SaveFile:
    {
        // The first type is the default suffix, so the dialog adds it to a typed name that has no
        // extension.
        const QString extension = types.isEmpty() ? QString() : types.front();
        QStringList patterns;
        for (const QString& type : types)
            patterns << "*." + type;
        // Unlike the open filter, these patterns have no label and no upper-case forms.
        const QString filter = patterns.join(QLatin1Char(' '));
        QFileDialog dialog(parent, title, directory, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(extension);
        // Preselecting the proposed name lets the user accept it as it is or edit it.
        dialog.selectFile(fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().front();
    }
    case PanelRequest::ReplaceQuestion:
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvel"), title, QMessageBox::NoButton, parent);
        QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
        // Enter keeps what is there, as the desktop's own save dialogs do.
        box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        box.setInformativeText(detail);
        // Window modality blocks only the parent window while the box is open.
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        // Cancel, Escape and the close button all leave another button clicked, or none, so each
        // of them answers with an empty string.
        return box.clickedButton() == replace ? QStringLiteral("Replace") : QString();
    }
    }
    // Only a kind outside the enum reaches this line, and it answers as cancelled.
    return {};
}
