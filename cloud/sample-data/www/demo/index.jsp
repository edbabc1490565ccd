<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Quorin demo application</title></head>
<body>
<p>Quorin local cloud: the demo application's page</p>
</body>
</html>
