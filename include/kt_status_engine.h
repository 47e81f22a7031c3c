/* Status codes of the verification engine (the server side of the
 * verification search). Their standard texts are in the support library's
 * module "VRHErrors". Besides these the engine gives -1001 when memory runs
 * out, -2465 for a message id it does not serve, -2404 from the data store
 * for "nothing there" and -8754 when a dictionary search ran out of its own
 * time (which counts as success). */
#ifndef KT_STATUS_ENGINE_H
#define KT_STATUS_ENGINE_H

#define KT_ERR_VOV_INVALID_VALUE         (-1000)  /* a value of the request or of the data set is not valid */
#define KT_ERR_VOV_NO_INSTANCE           (-8704)  /* no engine instance on the connection */
#define KT_ERR_VOV_EQUIV_STORED          (-8705)  /* equivalence already stored with another class */
#define KT_ERR_VOV_EQUIV_CLASH           (-8706)  /* equivalence clashes with one already stored */
#define KT_ERR_VOV_SCRIPT_SYNTAX         (-8707)  /* stage script syntax */
#define KT_ERR_VOV_EQUIV_INVALID         (-8708)  /* equivalence rule or match attribute invalid */
#define KT_ERR_VOV_TERMINATED            (-8713)  /* search terminated or out of its overall time */

#endif
