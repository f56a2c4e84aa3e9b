#include "qrepgrants.h"

TqRepGrants::TqRepGrants(QObject *parent) : QObject(parent), QRLabel2(QStringLiteral("QRLabel2"))
{
    setObjectName(QStringLiteral("qRepGrants"));
}
