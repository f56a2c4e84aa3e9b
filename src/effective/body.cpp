/*
 * Reads PSQL and view text by its words alone, without a full grammar and without asking a
 * database. tokens() drops white space, comments and string literals and turns the rest into names
 * and single characters. bodyEffects() walks that list and reports each phrase it recognises as a
 * letter, an object name and, for an update, a column where one can be told. writesThrough()
 * searches the same kind of list for words that rule out writing through a view. Names are judged
 * by their position in the text, so the kind of object behind them is not known here.
 */
#include "access.h"

namespace effective {

using namespace vocabulary;

namespace {

struct Token
{
    QString text; // a name as stored (upper case unless it was quoted), or one character of punctuation
    bool name = false;
    // A quoted name is not taken for a keyword: a column called "FROM" stays a plain name.
    bool quoted = false;
};

// The words and names of PSQL text, comments and string literals left out.
std::vector<Token> tokens(const QString &text)
{
    std::vector<Token> list;
    const int size = int(text.size());
    for (int k = 0; k < size;) {
        const QChar c = text[k];
        if (c.isSpace()) {
            ++k;
        } else if (c == QLatin1Char('-') && k + 1 < size && text[k + 1] == QLatin1Char('-')) {
            while (k < size && text[k] != QLatin1Char('\n'))
                ++k;
        } else if (c == QLatin1Char('/') && k + 1 < size && text[k + 1] == QLatin1Char('*')) {
            const int end = int(text.indexOf(QLatin1String("*/"), k + 2));
            k = end < 0 ? size : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString value;
            ++k;
            for (; k < size; ++k) {
                // A doubled quote is one quote character of the value: "A""B" gives A"B. A single
                // one ends the literal, and so does the end of the text.
                if (text[k] == c) {
                    if (k + 1 < size && text[k + 1] == c) {
                        value += c;
                        ++k;
                        continue;
                    }
                    ++k;
                    break;
                }
                value += text[k];
            }
            // String literals go through the same loop only to be stepped over, so 'DELETE FROM T'
            // inside a string yields no effect.
            if (c == QLatin1Char('"'))
                list.push_back({value, true, true});
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const int start = k;
            while (k < size
                   && (text[k].isLetterOrNumber() || text[k] == QLatin1Char('_') || text[k] == QLatin1Char('$')))
                ++k;
            // Upper case lets keywords and unquoted names be compared exactly, however they were
            // typed.
            list.push_back({text.mid(start, k - start).toUpper(), true, false});
        } else {
            // Digits land here too, one token each: 12 becomes "1" and "2".
            list.push_back({QString(c), false, false});
            ++k;
        }
    }
    return list;
}

} // namespace

// Effects come in the order of the text and repeats are kept. An empty third field means that no
// single column is meant.
std::vector<std::tuple<QChar, QString, QString>> bodyEffects(const QString &text)
{
    using namespace Letter;
    const std::vector<Token> list = tokens(text);
    std::vector<std::tuple<QChar, QString, QString>> effects;
    const int size = int(list.size());
    // The three helpers check the range themselves, so the branches below may look ahead to k + 4
    // or back to k - 1 without a test of their own.
    auto word = [&](int k, const char *w) {
        return k >= 0 && k < size && list[k].name && !list[k].quoted && list[k].text == QLatin1String(w);
    };
    auto isName = [&](int k) { return k >= 0 && k < size && list[k].name; };
    auto punct = [&](int k, char c) { return k >= 0 && k < size && !list[k].name && list[k].text == QChar(c); };
    // A branch that moves k leaves it on the last token it used, and ++k steps past that. In
    // INSERT INTO T (A) k goes from 0 to 2 and then to 3, so T followed by "(" is not reported
    // again as a function call.
    for (int k = 0; k < size; ++k) {
        if (word(k, "DELETE") && word(k + 1, "FROM") && isName(k + 2)) {
            effects.emplace_back(Delete, list[k + 2].text, QString());
            k += 2;
        } else if (word(k, "INSERT") && word(k + 1, "INTO") && isName(k + 2)) {
            effects.emplace_back(Insert, list[k + 2].text, QString());
            k += 2;
        } else if (word(k, "UPDATE") && word(k + 1, "OR") && word(k + 2, "INSERT") && word(k + 3, "INTO")
                   && isName(k + 4)) {
            effects.emplace_back(Insert, list[k + 4].text, QString());
            effects.emplace_back(Update, list[k + 4].text, QString());
            k += 4;
        } else if (word(k, "MERGE") && word(k + 1, "INTO") && isName(k + 2)) {
            // The WHEN branches are not examined, so all three letters are reported for the
            // target.
            for (const QChar letter : {Insert, Update, Delete})
                effects.emplace_back(letter, list[k + 2].text, QString());
            k += 2;
        } else if (word(k, "UPDATE") && isName(k + 1) && !word(k + 1, "OR")) {
            // UPDATE T [[AS] alias] SET a = ..., b = ...: the columns it sets.
            // The columns it sets; where none can be told, any column of the table.
            const QString table = list[k + 1].text;
            const size_t before = effects.size();
            int at = k + 2;
            while (at < size && !word(at, "SET") && !punct(at, ';'))
                ++at;
            // Only names outside parentheses count as set columns. In SET A = (SELECT X FROM U
            // WHERE Y = 1), B = 2 the depth is 1 around Y, so A and B are reported and Y is not;
            // the inner WHERE does not end the list either.
            int depth = 0;
            for (++at; at < size && !punct(at, ';'); ++at) {
                if (depth == 0
                    && (word(at, "WHERE") || word(at, "RETURNING") || word(at, "ROWS") || word(at, "PLAN")
                        || word(at, "ORDER")))
                    break;
                if (punct(at, '('))
                    ++depth;
                else if (punct(at, ')'))
                    --depth;
                else if (depth == 0 && isName(at) && punct(at + 1, '=')
                         && (punct(at - 1, ',') || word(at - 1, "SET") || punct(at - 1, '.')))
                    effects.emplace_back(Update, table, list[at].text);
            }
            if (effects.size() == before)
                effects.emplace_back(Update, table, QString());
            // Steps over the table name only: the outer loop goes through the SET list and the
            // WHERE clause again to find the subselects and calls in them.
            k += 1;
        } else if ((word(k, "FROM") || word(k, "JOIN")) && isName(k + 1) && !word(k - 1, "DELETE")) {
            // A table or view read, or a selectable procedure run.
            effects.emplace_back(Select, list[k + 1].text, QString());
            // The words alone do not tell a table from a procedure, so both letters are reported.
            effects.emplace_back(Execute, list[k + 1].text, QString());
        } else if (word(k, "EXECUTE") && word(k + 1, "PROCEDURE") && isName(k + 2)) {
            effects.emplace_back(Execute, list[k + 2].text, QString());
            k += 2;
        } else if (word(k, "NEXT") && word(k + 1, "VALUE") && word(k + 2, "FOR") && isName(k + 3)) {
            effects.emplace_back(Usage, list[k + 3].text, QString());
            k += 3;
        } else if (word(k, "GEN_ID") && punct(k + 1, '(') && isName(k + 2)) {
            effects.emplace_back(Usage, list[k + 2].text, QString());
            k += 2;
        } else if (word(k, "EXCEPTION") && isName(k + 1)) {
            effects.emplace_back(Usage, list[k + 1].text, QString());
            k += 1;
        } else if (isName(k) && (punct(k + 1, '(') || punct(k + 1, '.'))) {
            // A function called, or a package's routine (PACKAGE.ROUTINE).
            effects.emplace_back(Execute, list[k].text, QString());
        }
    }
    return effects;
}

// One disqualifying word is enough for false; true means that none was found.
bool writesThrough(const QString &viewText)
{
    const std::vector<Token> list = tokens(viewText);
    int selects = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        const Token &token = list[k];
        if (!token.name || token.quoted)
            continue;
        static const QStringList readOnly{"DISTINCT", "GROUP", "HAVING", "UNION",  "JOIN",   "FIRST",
                                          "SKIP",     "ROWS",  "FETCH",  "OFFSET", "WINDOW", "OVER"};
        static const QStringList aggregates{"COUNT", "SUM", "MIN", "MAX", "AVG", "LIST"};
        if (readOnly.contains(token.text))
            return false;
        // An aggregate's name counts only with "(" after it, so a column named LIST does no harm.
        if (aggregates.contains(token.text) && k + 1 < list.size() && !list[k + 1].name
            && list[k + 1].text == QLatin1String("("))
            return false;
        if (token.text == QLatin1String("SELECT") && ++selects > 1)
            return false;
    }
    // Two relations side by side read the old way: FROM A, B.
    for (size_t k = 0; k + 1 < list.size(); ++k)
        if (list[k].name && !list[k].quoted && list[k].text == QLatin1String("FROM"))
            for (size_t at = k + 1; at < list.size(); ++at) {
                // Commas after WHERE, as in IN (1, 2), do not separate relations, so the search
                // stops there.
                if (list[at].name && !list[at].quoted && list[at].text == QLatin1String("WHERE"))
                    break;
                if (!list[at].name && list[at].text == QLatin1String(","))
                    return false;
            }
    return true;
}

} // namespace effective
