// Overwrite editing of the "hh:mm:ss" split time: typing replaces digits and steps over the
// colons (a typed colon only moves the caret past the next one), deleting puts zeros back, so the text keeps its length and its colons; a pasted
// whole time replaces it.
#include "frontend/TimeFormatter.h"

namespace
{
bool onlyDigitsAndColons(const QString& s)
{
    for (QChar c : s)
        if (c < QChar('0') || c > QChar(':'))
            return false;
    return true;
}

/// "hh:mm:ss" with minutes and seconds below 60.
bool isCompleteTime(const QString& s)
{
    if (s.size() != 8 || s.at(2) != QChar(':') || s.at(5) != QChar(':'))
        return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (s.at(i) < QChar('0') || s.at(i) > QChar('9'))
            return false;
    return s.mid(3, 2).toInt() < 60 && s.mid(6, 2).toInt() < 60;
}
}  // namespace

bool TimeFormatter::isPartialStringValid(const QString& proposed, int proposedLocation,
                                         const QString& original, int origLocation, int origLength,
                                         QString& result, int& resultLocation) const
{
    result = QString();
    if (proposed.isNull())
        return true;
    if (!onlyDigitsAndColons(proposed))
        return false;

    const int typed = int(proposed.size()) - int(original.size()) + origLength;
    if (typed >= 2 && proposedLocation <= proposed.size())
    {
        // Several characters at once (a paste, a drop): a whole time replaces the value,
        // anything else is refused.
        const int from = proposedLocation - typed;
        if (from < 0)
            return false;
        const QString inserted = proposed.mid(from, typed);
        if (isCompleteTime(inserted))
        {
            result = inserted;
            resultLocation = int(inserted.size());
        }
    }
    else if (typed == 1 && proposedLocation <= proposed.size())
    {
        const int from = proposedLocation - typed;
        if (from < 0 || from >= proposed.size() || origLocation < 0)
            return false;
        const QChar c = proposed.at(from);
        if (c == QChar(':'))
        {
            // A colon typed as the text shows it ("00:00:15" key by key) steps past the next
            // colon and changes nothing; past the last one it does nothing.
            const int colon = int(original.indexOf(QChar(':'), origLocation));
            if (colon < 0)
                return false;
            result = original;
            resultLocation = colon + 1;
        }
        else if (origLocation == 2 || origLocation == 5)
        {
            // Just before a colon: the digit after it is overwritten.
            if (origLocation + 1 >= original.size())
                return false;
            result = original;
            result[origLocation + 1] = c;
            resultLocation = origLocation + 2;
        }
        else if (origLocation >= original.size())
        {
            return false;  // typing at the end
        }
        else
        {
            result = original;
            result[origLocation] = c;
            resultLocation = origLocation + 1;
        }
    }
    else if (typed == 0 && proposed.size() < original.size())
    {
        if (origLocation < 0 || origLocation + origLength > original.size())
            return false;
        result = original;
        for (int i = origLocation; i < origLocation + origLength; ++i)
            result[i] = original.at(i) == QChar(':') ? QChar(':') : QChar('0');
        resultLocation = proposedLocation;
    }
    return false;
}
