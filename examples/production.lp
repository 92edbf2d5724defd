\ A small furniture workshop plans next week's production.
\ Chairs, tables and desks earn 45, 95 and 110 per piece; each uses wood,
\ carpentry hours and finishing hours, all in limited supply. Tables sell
\ at most 40 a week, and the shop has promised a trade customer 10 desks.
Maximize
 profit: 45 chairs + 95 tables + 110 desks
Subject To
 wood:      5 chairs + 20 tables + 15 desks <= 1200
 carpentry: 2 chairs +  4 tables +  6 desks <= 400
 finishing: 1 chairs +  2 tables +  3 desks <= 180
 desk_order: desks >= 10
Bounds
 tables <= 40
End
