'''NetworkManager for the dial-up tests: python-dbusmock's template, with activations that
behave as a real NetworkManager's do (they start ACTIVATING and come up, fail or hang later,
and are refused by name), deactivations that end and remove the connection, and a journal of
both. Run by the test as
    python3 -m dbusmock --system --template nm_template.py
on a private bus that DBUS_SYSTEM_BUS_ADDRESS names.
'''

import time
import uuid

import dbus
import dbusmock
from dbusmock import MOCK_IFACE
from gi.repository import GLib

from dbusmock.templates import networkmanager as base
# The base template's control methods (AddActiveConnection, SetProperty, ...) come along.
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

BUS_NAME = base.BUS_NAME
MAIN_OBJ = base.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

ACTIVATING = 1
ACTIVATED = 2
DEACTIVATED = 4

# Connection id -> (behaviour, delay in ms) of its next activations; 'up' at once by default.
BEHAVIOURS = {}
# What was asked of NetworkManager, in order: 'ActivateConnection <id>', 'DeactivateConnection <id>'.
JOURNAL = []
COUNTER = [0]


def manager():
    return dbusmock.get_object(base.MANAGER_OBJ)


def connection_id(active_path):
    return str(dbusmock.get_object(active_path).Get(base.ACTIVE_CONNECTION_IFACE, 'Id'))


def set_state(active_path, state):
    obj = dbusmock.get_object(active_path)
    obj.Set(base.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))
    obj.EmitSignal(base.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                   [dbus.UInt32(state), dbus.UInt32(0)])


def remove_active(active_path):
    nm = manager()
    actives = nm.Get(base.MANAGER_IFACE, 'ActiveConnections')
    if active_path not in actives:
        return
    actives.remove(dbus.ObjectPath(active_path))
    nm.SetProperty(base.MANAGER_OBJ, base.MANAGER_IFACE, 'ActiveConnections', actives)
    nm.object_manager_emit_removed(active_path)
    nm.RemoveObject(active_path)


def new_active(self, profile_path, state):
    COUNTER[0] += 1
    return self.AddActiveConnection([], profile_path, '/', 'Q' + str(COUNTER[0]), dbus.UInt32(state))


def activate_connection(self, conn, _dev, _ap):
    cid = str(dbusmock.get_object(conn).settings['connection']['id'])
    JOURNAL.append('ActivateConnection ' + cid)
    behaviour, delay = BEHAVIOURS.get(cid, ('up', 0))
    if behaviour == 'refuse':
        # What NetworkManager answers when polkit does not let the caller activate a connection.
        raise dbus.exceptions.DBusException('Not authorized to control networking.',
                                            name='org.freedesktop.NetworkManager.PermissionDenied')
    if behaviour == 'slow':
        # NetworkManager answers only after the delay (nothing else is answered meanwhile), and
        # the connection is then up at once.
        time.sleep(delay / 1000.0)
        return dbus.ObjectPath(new_active(self, conn, ACTIVATED))
    path = new_active(self, conn, ACTIVATING)
    if behaviour == 'stall':
        # Answered at once; a moment later NetworkManager stops answering anything for the delay.
        GLib.timeout_add(100, lambda: time.sleep(delay / 1000.0) or False)
        return dbus.ObjectPath(path)

    def later():
        if behaviour == 'up':
            set_state(path, ACTIVATED)
        elif behaviour == 'fail':
            set_state(path, DEACTIVATED)
            GLib.timeout_add(50, lambda: remove_active(path) and False)
        elif behaviour == 'vanish':
            remove_active(path)
        return False

    if behaviour != 'never':
        GLib.timeout_add(delay, later)
    return dbus.ObjectPath(path)


def deactivate_connection(_self, active_path):
    if active_path not in manager().Get(base.MANAGER_IFACE, 'ActiveConnections'):
        raise dbus.exceptions.DBusException('Not active.',
                                            name='org.freedesktop.NetworkManager.ConnectionNotActive')
    JOURNAL.append('DeactivateConnection ' + connection_id(active_path))
    set_state(active_path, DEACTIVATED)
    remove_active(active_path)


def load(mock, parameters):
    base.load(mock, parameters)
    nm = manager()
    nm.activate_connection = activate_connection
    nm.deactivate_connection = deactivate_connection


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def AddProfile(_self, kind, cid):
    '''Adds a connection profile: kind is a connection type, or bluetooth-dun / bluetooth-panu.'''
    settings = {'connection': {'id': cid, 'uuid': str(uuid.uuid4()), 'type': kind}}
    if kind.startswith('bluetooth-'):
        settings['connection']['type'] = 'bluetooth'
        settings['bluetooth'] = {'type': kind[len('bluetooth-'):]}
    return dbusmock.get_object(base.SETTINGS_OBJ).SettingsAddConnection(settings)


@dbus.service.method(MOCK_IFACE, in_signature='su', out_signature='s')
def AddActive(self, profile_path, state):
    '''Adds an active connection of a profile, in the given state.'''
    return new_active(self, profile_path, state)


@dbus.service.method(MOCK_IFACE, in_signature='ssu', out_signature='')
def SetActivation(_self, cid, behaviour, delay):
    '''How activations of the profile named cid go: up, fail, vanish, never or refuse after delay ms,
    slow: answered after delay ms, and up; or stall: answered, then nothing is for delay ms.'''
    BEHAVIOURS[str(cid)] = (str(behaviour), int(delay))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Journal(_self):
    return dbus.Array(JOURNAL, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='u')
def ActiveState(_self, active_path):
    return dbus.UInt32(dbusmock.get_object(active_path).Get(base.ACTIVE_CONNECTION_IFACE, 'State'))
