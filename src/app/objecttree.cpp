/*
 * Holds a tree of named, typed nodes in one flat vector and serves it to Qt views as a
 * single-column model. A node's position in that vector is its number, which Add returns and which
 * travels as the internal id of each index; parents and child lists refer to nodes by number too.
 * Bulk filling goes between BeginLoad and EndLoad, which wrap it in one model reset, while an Add
 * outside them announces its own row.
 */
#include "objecttree.h"

#include "vocabulary/vocabulary.h"

ObjectTree::ObjectTree(QObject *parent) : QAbstractItemModel(parent) {}

void ObjectTree::Clear()
{
    // During a load the reset opened by BeginLoad already covers this, and a second one must not
    // be nested in it.
    if (!m_loading)
        beginResetModel();
    // Swapping with an empty vector releases the memory too, which clear() would not have to do.
    std::vector<Node>().swap(m_nodes);
    std::vector<int>().swap(m_groups);
    if (!m_loading)
        endResetModel();
}

void ObjectTree::BeginLoad()
{
    if (m_loading)
        return;
    beginResetModel();
    m_loading = true;
}

void ObjectTree::EndLoad()
{
    if (!m_loading)
        return;
    // What the load grew but does not use goes back.
    m_nodes.shrink_to_fit();
    for (Node &node : m_nodes)
        node.children.shrink_to_fit();
    // Cleared before the reset ends, so that an Add made in response to the reset signal announces
    // its row again.
    m_loading = false;
    endResetModel();
}

int ObjectTree::Add(int parent, const QString &text, int imageIndex, vocabulary::Kind kind)
{
    // Outside a load each node is announced on its own.
    const bool announce = !m_loading;
    // Taken before the node is appended, so it is the new node's own row: under a parent with two
    // children it is 2.
    const int row = int(childrenOf(parent).size());
    if (announce)
        beginInsertRows(parent < 0 ? QModelIndex() : createIndex(m_nodes[size_t(parent)].row, 0, quintptr(parent)), row,
                        row);
    const int number = int(m_nodes.size());
    m_nodes.push_back(Node{text, {}, parent, row, imageIndex, kind});
    // Looked up afresh after the push_back, which may have moved the nodes and their child lists.
    childrenOf(parent).push_back(number);
    if (announce)
        endInsertRows();
    return number;
}

std::vector<int> &ObjectTree::childrenOf(int parent)
{
    return parent < 0 ? m_groups : m_nodes[size_t(parent)].children;
}

const ObjectTree::Node *ObjectTree::nodeOf(const QModelIndex &index) const
{
    // The range check turns away an index whose number lies beyond the current nodes, as after
    // Clear.
    if (!index.isValid() || index.model() != this || index.internalId() >= m_nodes.size())
        return nullptr;
    return &m_nodes[index.internalId()];
}

QString ObjectTree::Text(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->text : QString();
}

int ObjectTree::ImageIndex(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->imageIndex : -1;
}

vocabulary::Kind ObjectTree::Kind(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->kind : vocabulary::Kind::Relation;
}

int ObjectTree::Level(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return -1;
    int level = 0;
    // Counts the steps up to a top node, whose parent is negative: a group gives 0, its child 1, a
    // grandchild 2.
    for (int up = node->parent; up >= 0; up = m_nodes[size_t(up)].parent)
        ++level;
    return level;
}

QModelIndex ObjectTree::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && !nodeOf(parent)))
        return QModelIndex();
    const std::vector<int> &siblings = parent.isValid() ? nodeOf(parent)->children : m_groups;
    if (size_t(row) >= siblings.size())
        return QModelIndex();
    return createIndex(row, 0, quintptr(siblings[size_t(row)]));
}

QModelIndex ObjectTree::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    if (!node || node->parent < 0)
        return QModelIndex();
    return createIndex(m_nodes[size_t(node->parent)].row, 0, quintptr(node->parent));
}

int ObjectTree::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    const Node *node = nodeOf(parent);
    return node && parent.column() == 0 ? int(node->children.size()) : 0;
}

int ObjectTree::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ObjectTree::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return QVariant();
    switch (role) {
    // Shown with what cannot be seen made visible; Text() gives the name as stored.
    case Qt::DisplayRole: return vocabulary::escaped(node->text);
    case Qt::DecorationRole: return m_icons.value(node->imageIndex);
    case Qt::UserRole: return node->imageIndex;
    default: return QVariant();
    }
}

Qt::ItemFlags ObjectTree::flags(const QModelIndex &index) const
{
    return nodeOf(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Descends one level per name and takes the first exact match on the stored text, not the escaped
// one. An empty object or column skips its step; a name not found ends the search with an invalid
// index.
QModelIndex ObjectTree::Find(const QString &group, const QString &object, const QString &column) const
{
    // The child of parent whose text is text.
    auto child = [this](const QModelIndex &parent, const QString &text) {
        for (int row = 0; row < rowCount(parent); ++row)
            if (const QModelIndex item = index(row, 0, parent); Text(item) == text)
                return item;
        return QModelIndex();
    };
    QModelIndex found = child(QModelIndex(), group);
    if (found.isValid() && !object.isEmpty())
        found = child(found, object);
    if (found.isValid() && !column.isEmpty())
        found = child(found, column);
    return found;
}
