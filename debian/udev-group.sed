# The packaged rule: the plain rule of packaging/ plus the group zentio-thermo
# that postinst creates, so that its members reach the thermometer from any
# session (SSH, a service such as zentio-thermo-read.service), not only the
# active local one that uaccess serves. hidraw nodes are root's only (0600)
# otherwise; the USB device node keeps everyone's read (0664).
1i\
# Installed by the zentio-thermo package: besides the uaccess tag, the\
# thermometer's nodes belong to the group zentio-thermo (adduser USER\
# zentio-thermo, then log in again).\
#
/^SUBSYSTEM=="hidraw".*TAG+="uaccess"$/s/$/, GROUP="zentio-thermo", MODE="0660"/
/^SUBSYSTEM=="usb".*TAG+="uaccess"$/s/$/, GROUP="zentio-thermo", MODE="0664"/
