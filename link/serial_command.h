// The one object through which the program talks to the processor: request
// queue, link supervisor (watchdog, counters) and owner of the port, the
// receiver and the worker.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QTimer;

class SerialCommand : public QWidget {
    Q_OBJECT
public:
    explicit SerialCommand(QWidget *parent = nullptr);
    ~SerialCommand() override;

    // Queue operations (GUI thread).
    void Read_Item(int id);
    void Write_Item(int id, QString value);

    // Closes the current link and opens `name`; true when the port opened.
    bool Open_Port(QString name);
    int Set_Baud_Rate(QString text);

    // Item value operations (no state of this object).
    QString get_item_text(int id);
    QString get_item_wire_text(int id);
    QString format_item_value(const void *storage, uint8_t type);
    int get_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa,
                         float &Om, float &OM);
    int set_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa,
                         float &Om, float &OM);

    // Counters for the status line.
    int queue_length() const;
    uint32_t processed_count() const;
    int pending_count() const;
    uint32_t lost_count() const;
    void clear_lost();
    bool port_open() const; // the listener exists
    QString port_name() const;
    QString baud_text() const;

signals:
    void itemUpdated(int id);
    void closing();
    void startRead();

public slots:
    void portFailure();
    void Pending();
    void Read_Item_Done(int id);
    void Timer_Start();
    void Timer_Stop();
    void Timer_Timeout();

private:
    // Implementation is private to the link; see serial_command.cpp.
    struct Private;
    Private *d;
};
