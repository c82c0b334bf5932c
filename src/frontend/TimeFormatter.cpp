// Overwrite editing of the "hh:mm:ss" split time: typing replaces digits and steps over the
// colons, deleting puts zeros back, so the text keeps its length and its colons.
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
    if (typed >= 1 && proposedLocation <= proposed.size())
    {
        // The first character typed; any further ones are dropped.
        const int from = proposedLocation - typed;
        if (from < 0 || from >= proposed.size() || origLocation < 0)
            return false;
        const QChar c = proposed.at(from);
        if (origLocation == 2 || origLocation == 5)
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
