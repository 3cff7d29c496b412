// The JY-connect script package, evaluated first in the session's hidden page. So far it only sets up the kestrel
// namespace and says which package runs; the sign-in, Open API and share calls are not served yet.
var kestrel = kestrel || {};
kestrel.scriptPackage = { name: "avatar-jyconnect", version: 1 };
