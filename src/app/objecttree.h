#pragma once

#include "vocabulary/vocabulary.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>

#include <vector>

// The object tree of the main window: the groups, their objects and the
// objects' columns, as connecting adds them. Each node is its text, its
// picture and its place; the view asks for what it shows.
class ObjectTree : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ObjectTree(QObject *parent = nullptr);

    // The picture of each image index.
    void SetIcons(const QList<QIcon> &icons) { m_icons = icons; }

    void Clear();
    // Nodes added between BeginLoad and EndLoad reach the views once, at EndLoad.
    void BeginLoad();
    void EndLoad();
    // Adds a node under parent (-1: a group) with its picture and the kind of
    // object it stands for, and returns its number.
    int Add(int parent, const QString &text, int imageIndex, vocabulary::Kind kind);

    int NodeCount() const { return int(m_nodes.size()); }
    QString Text(const QModelIndex &index) const;
    int ImageIndex(const QModelIndex &index) const;
    // The kind of object of a node (of a column: its object's kind).
    vocabulary::Kind Kind(const QModelIndex &index) const;
    // 0 for a group, 1 for an object, 2 for a column.
    int Level(const QModelIndex &index) const;
    // A group, an object in it or a column of that object, by their texts;
    // invalid where there is none.
    QModelIndex Find(const QString &group, const QString &object = QString(), const QString &column = QString()) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Node
    {
        QString text;
        std::vector<int> children;
        int parent;
        int row;
        int imageIndex;
        vocabulary::Kind kind;
    };
    const Node *nodeOf(const QModelIndex &index) const;
    // The groups (parent -1), or the children of a node.
    std::vector<int> &childrenOf(int parent);

    std::vector<Node> m_nodes;
    std::vector<int> m_groups;
    QList<QIcon> m_icons;
    bool m_loading = false;
};
