// What a task switch acts on: the task asked for and the state it was
// decided on.  The X thread serves a switch some time after it was asked;
// by then a new child may have started or a new shutdown alarm may have been
// armed, and the switch must leave those alone.
#ifndef KVWM_SWITCH_ASK_H
#define KVWM_SWITCH_ASK_H

struct KvSwitchAsk {
    int task;                 // TASK_ID asked for
    unsigned long start_seq;  // children recorded when it was decided (KvWM::start_seq)
    unsigned long alarm_gen;  // shutdown alarms armed when it was decided
};

#endif
