/* Status codes of the messaging layer (range -2475 to -2450). Their texts
 * are in the module "CommsErrors" of the language file. */
#ifndef KT_STATUS_COMMS_H
#define KT_STATUS_COMMS_H

#define KT_ERR_COMMS_BAD_FUNCTION    (-2450) /* unassigned function code of KTComms */
#define KT_ERR_COMMS_BAD_ADDRESS     (-2451) /* the address matches no transport prefix */
#define KT_ERR_COMMS_NO_HANDLER      (-2452) /* no handler function given, or not registered */
#define KT_ERR_COMMS_NO_TRANSPORT    (-2453) /* the address prefix has no transport */
#define KT_ERR_COMMS_SERVER_EXISTS   (-2454) /* an in-process server of that name exists already */
#define KT_ERR_COMMS_UNSUPPORTED     (-2455) /* the transport does not support the operation */
#define KT_ERR_COMMS_NO_SERVER       (-2456) /* no in-process server of that name */
#define KT_ERR_COMMS_HANDLE_UNBOUND  (-2457) /* the handle has no transport */
#define KT_ERR_COMMS_LOST            (-2458) /* the peer closed or was lost; a connect failed */
#define KT_ERR_COMMS_RING_EMPTY      (-2459) /* nothing received yet */
#define KT_ERR_COMMS_READ_TOO_LONG   (-2460) /* a read asks for more than the open message holds */
#define KT_ERR_COMMS_NOT_STARTED     (-2461) /* the library is not started */
#define KT_ERR_COMMS_NOT_BUSY        (-2462) /* receive outside a request or transaction */
#define KT_ERR_COMMS_ID_ZERO         (-2463) /* a client sends id 0 outside a transaction */
#define KT_ERR_COMMS_BUSY_CLOSE      (-2464) /* close while a request or transaction runs */
#define KT_ERR_COMMS_NOT_SERVED      (-2465) /* no handler serves the message id */
#define KT_ERR_COMMS_NO_MESSAGE      (-2466) /* receive finds no message */
#define KT_ERR_COMMS_HANDLER_MEMORY  (-2467) /* a handler ran out of memory */
#define KT_ERR_COMMS_TOO_LARGE       (-2468) /* message too large, or the transport is busy */
#define KT_ERR_COMMS_NEED_SERVER     (-2469) /* the operation needs a server handle */
#define KT_ERR_COMMS_REFUSED         (-2470) /* the server refuses the connection (client limit) */
#define KT_ERR_COMMS_SELF_CLOSE      (-2471) /* a connection asks to close itself */
#define KT_ERR_COMMS_TIMEOUT         (-2472) /* no reply within the reply time-out */
#define KT_ERR_COMMS_ADMIN_RUNNING   (-2473) /* an administration broadcast or list runs already */
#define KT_ERR_COMMS_BAD_VERSION     (-2474) /* a message version that the server glue does not serve */
#define KT_ERR_COMMS_BAD_VALUE       (-2475) /* a serialised value or message body is malformed */

#endif
