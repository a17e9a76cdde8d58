#pragma once

// The object scripts see as the global "dap": memory and debug-port access on the one probe.

#include <QObject>
#include <QString>

class cmsisdap;

class scriptFunc : public QObject
{
    Q_OBJECT
public:
    explicit scriptFunc(cmsisdap& dap);

signals:
    void ShowInfoMessage(QString message);

public slots:
    void showMessage(QString text);
    uint readMemory32(uint adr);
    bool writeMemory32(uint adr, uint val);
    uint readDpReg(uint reg);
    bool writeDpReg(uint reg, uint val);
    uint readApReg(uint reg);
    bool writeApReg(uint reg, uint val);

private:
    cmsisdap& probe;
};
